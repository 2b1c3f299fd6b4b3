// The framework's message table: the texts its exceptions carry and its
// log lines use, with their printf-style placeholders.
#pragma once

// Format fills each %s in order from a text value and raises EConvertError when fewer values are
// given than placeholders.
inline constexpr char _Err_ObjNotImpIntf[] = "对象[%s]未实现[%s]接口！";
inline constexpr char _Err_IntfExists[] = "接口[%s]已存在，不能重复注册！";
inline constexpr char _Err_IntfNotSupport[] = "对象不支持[%s]接口！";
// With no placeholder, Format copies the text as it is and ignores any values passed.
inline constexpr char _Err_IIDsParamIsEmpty[] = "TObjFactoryEx注册参数IIDs不能为空！";
inline constexpr char _Err_IntfNotFound[] = "未找到[%s]接口！";
inline constexpr char _Err_ModuleNotify[] = "处理Notify方法出错：%s";
// There are two placeholders here, so two text values are needed, in order.
inline constexpr char _Err_InitModule[] = "处理模块Init方法出错(%s)，错误：%s";
inline constexpr char _Err_ModuleNotExists[] = "找不到包[%s]，无法加载！";
inline constexpr char _Err_LoadModule[] = "加载模块[%s]错误：%s";
inline constexpr char _Err_finalModule[] = "模块[%s]final错误:%s";
inline constexpr char _Err_IntfCreatorFuncIsNil[] = "接口创建函数为nil(接口:[%s])！";
inline constexpr char _Err_InstanceIsNil[] = "接口对象为nil(接口:[%s])！";
inline constexpr char _Msg_InitingModule[] = "正在初始化模块[%s]";
// This one has no placeholder either.
inline constexpr char _Msg_WaitingLogin[] = "正准备进入系统，请稍等...";
inline constexpr char _Msg_LoadingModule[] = "正在加载模块[%s]...";
