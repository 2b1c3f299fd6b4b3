// The main window's service for modules. The main window implements it
// without reference counting: a reference neither keeps it alive nor frees
// it. Modules call the operations by slot: keep their order.
#pragma once

#include <cstdint>
#include <string>

#include "deskbase/PublicTypes.h"
#include "tessel/Intf.h"

struct IMainForm : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{A6F78074-156F-47F1-A30D-73D58A223FA9}");

  // 1: runs Code in the main window's page.
  virtual void ExecuteJavaScript(const std::string& Code, const std::string& scriptUrl, int32_t StartLine) = 0;
  // 2: calls the main window's page function AMethodName with the values.
  virtual void ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams) = 0;
  // 3, 4: the same in the page window registered under FormId.
  virtual void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& Code,
                                        const std::string& scriptUrl, int32_t StartLine) = 0;
  virtual void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& AMethodName,
                                        const TValueList& AParams) = 0;
  // 5: opens a page window; returns its form id.
  virtual std::string NewPage(const std::string& formId, const std::string& center, const std::string& width,
                              const std::string& height, const std::string& url, const std::string& caption,
                              const std::string& min, const std::string& max, const std::string& close,
                              const std::string& top, const std::string& left, const std::string& params) = 0;
  // 6
  virtual std::string ExecuteChildFormMethod(const std::string& formId, const std::string& childFormId,
                                             const std::string& params, int32_t AType) = 0;
  // 7: one handler per window-message id; the result carries no meaning.
  virtual bool SubscribeMessage(uint32_t MsgId, TOnModuleMessageEvent Handler) = 0;
  // 8: the browser-side handler of one page-message name; the result carries
  // no meaning.
  virtual bool SetProcessMessageHandler(const std::string& MsgName, TOnMethodProcessMessageReceived Handler) = 0;
  // 9: as TOnPostCefMessage.
  virtual bool PostCefMessage(const std::string& CefMethod, const TValueList& AParams, int32_t toProcess) = 0;
  // 10, 11: the loading overlay.
  virtual void ShowWaitDlg(const std::string& ACaption) = 0;
  virtual void CloseWaitDlg() = 0;
  // 12, 13
  virtual void ApplicationMinimize() = 0;
  virtual void ApplicationRestore() = 0;

 protected:
  ~IMainForm() = default;
};
