#include "deskbase/BaseFormUnit.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/BaseConsts.h"
#include "deskbase/ParamsJson.h"
#include "deskbase/PublicTypes.h"
#include "platform/App.h"
#include "platform/WindowLimits.h"

TCvObjectList<TFormBasic>* FormList = nullptr;

TFormBasic::TFormBasic(TWindow*) {
  SetCaption(DesignedCaption);
  SetSize(DesignedClientWidth, DesignedClientHeight);
}

TFormBasic::~TFormBasic() {
  AssertMainThread(__func__);
  fParamsJson.reset();
  fChildForms.ClearObject();
  // What is left was taken out of the list without being freed; it would
  // otherwise outlive the window it sits in.
  while (!fHeld.empty()) {
    TChildFormBasic* child = fHeld.back();
    fHeld.pop_back();
    child->fOwnerForm = nullptr;
    child->fParentForm = nullptr;
    delete child;
  }
  if (FormList) {
    FormList->Lock();
    for (int32_t i = FormList->Count() - 1; i >= 0; --i)
      if (FormList->GetObject(i) == this) FormList->Delete(i);
    FormList->UnLock();
  }
}

void TFormBasic::SetParams(const std::string& Value) {
  fParams = Value;
  std::replace(fParams.begin(), fParams.end(), '\'', '"');
  fParamsTaken = false;
  if (fParams.empty()) return;
  // Anything but a JSON object keeps the record the parameters had.
  if (auto parsed = ParseParamsJson(fParams)) {
    fParamsJson = std::move(parsed);
    fParamsTaken = true;
  }
}

void TFormBasic::HideCloseButton() {}

void TFormBasic::DefaultHandler(TMessage& Message) { WndProc(Message); }

void TFormBasic::WndProc(TMessage& Message) {
  // A close asked for while the page closes its children (a child's
  // CloseForm closing its page): the close under way finishes the page.
  if (Message.Msg == WM_CLOSE && fClosingChildren) return;
  TWindow::DefaultHandler(Message);
  switch (Message.Msg) {
    case WM_CLOSE:
      CloseChildForms();
      // Whatever the close events decided; the last act on the page.
      delete this;
      return;
    case WM_CHILDFORM_HIDE:
    case WM_CHILDFORM_SHOW:
    case WM_CHILDFORM_CLOSE:
      HandleChildFormMessage(Message);
      return;
    default:
      return;
  }
}

void TFormBasic::CloseChildForms() {
  // Asked again from a CloseForm (its page's close): the step under way
  // goes on.
  if (fClosingChildren) return;
  fClosingChildren = true;
  // No lock: a child's CloseForm may close its siblings by id, or itself,
  // so the list is read afresh after every call and a child is freed here
  // only while nothing else has freed it.
  for (int32_t i = fChildForms.Count() - 1; i >= 0; i = std::min(i, fChildForms.Count()) - 1) {
    TChildFormBasic* child = fChildForms.GetObject(i);
    if (!child) continue;
    fClosingChild = child;
    bool closed = false;
    try {
      child->CloseForm();
      closed = true;
    } catch (...) {
      // Not freed here: the child stays held by the page and goes with it.
    }
    const bool alive = fClosingChild == child;
    fClosingChild = nullptr;
    if (alive) {
      const int32_t at = IndexOfChild(child);
      if (at >= 0) fChildForms.Delete(at);
      if (closed) delete child;
    }
  }
  fClosingChildren = false;
}

int32_t TFormBasic::IndexOfChild(const TChildFormBasic* child) {
  for (int32_t i = fChildForms.Count() - 1; i >= 0; --i)
    if (fChildForms.GetObject(i) == child) return i;
  return -1;
}

void TFormBasic::HandleChildFormMessage(TMessage& Message) {
  std::unique_ptr<TCreateChildFormRecord> record(reinterpret_cast<PCreateChildFormRecord>(Message.WParam));
  Message.WParam = 0;
  if (!record) return;
  // The message loop is the boundary here: a failure is logged and the
  // loop goes on (the record is freed either way).
  try {
    switch (Message.Msg) {
      case WM_CHILDFORM_HIDE:
        HideChildForm(record->FormId);
        break;
      case WM_CHILDFORM_SHOW:
        ShowChildForm(record->_Type, record->FormId, record->params, record->top, record->left, record->width,
                      record->height, false);
        break;
      case WM_CHILDFORM_CLOSE:
        CloseChildForm(record->FormId);
        break;
    }
  } catch (const std::exception& e) {
    _Log.WriteFmt("窗体[%s]处理悬浮窗口消息[%d]失败:%s",
                  {TValue(FormId), TValue(int32_t(Message.Msg)), TValue(std::string(e.what()))}, 7);
  }
}

TChildFormBasic* TFormBasic::CreateChildForm(const std::string& AType, const std::string& AChildFormId,
                                             const std::string& AParams, int32_t ATop, int32_t ALeft,
                                             int32_t AWidth, int32_t AHeight) {
  AssertMainThread(__func__);
  if (_Log)
    _Log.WriteFmt("窗体[%s]创建悬浮窗口[%s],type:%s,top:%d,left:%d,width:%d,heigth:%d",
                  {TValue(FormId), TValue(AChildFormId), TValue(AType), TValue(ATop), TValue(ALeft),
                   TValue(AWidth), TValue(AHeight)},
                  7);
  return ShowChildForm(AType, AChildFormId, AParams, ATop, ALeft, AWidth, AHeight, true);
}

TChildFormBasic* TFormBasic::ShowChildForm(const std::string& AType, const std::string& AChildFormId,
                                           const std::string& AParams, int32_t ATop, int32_t ALeft,
                                           int32_t AWidth, int32_t AHeight, bool owned) {
  TChildForm* registration = ChildFormClassList ? ChildFormClassList->IndexOfObject(AType) : nullptr;
  if (!registration || !registration->FormClass) return nullptr;
  TChildFormBasic* child = fChildForms.IndexOfObject(AChildFormId);
  if (child) {
    child->SetFormVisible(true);
  } else {
    child = registration->FormClass(owned ? this : nullptr, AChildFormId);
    if (!child) return nullptr;
    fChildForms.AddObject(child->FormId(), child);
    child->SetParentForm(this);
    child->SetParentFormId(FormId);
  }
  // Within the largest monitor, as a window; below, the container counts
  // a negative size as 0.
  const TBoundedSize size = BoundedWindowSize(AWidth, AHeight, std::numeric_limits<int>::min());
  if (size.Width != AWidth || size.Height != AHeight)
    _Log.WriteFmt("窗体[%s]悬浮窗口[%s]请求的尺寸%dx%d超出范围，改为%dx%d",
                  {TValue(FormId), TValue(AChildFormId), TValue(AWidth), TValue(AHeight), TValue(size.Width),
                   TValue(size.Height)},
                  7);
  // Each coordinate within a monitor's side of the page: further off the
  // child shows no more, and the toolkit adds position and size unchecked.
  const TBoundedPosition place = BoundedWindowPosition(ALeft, ATop);
  if (place.Left != ALeft || place.Top != ATop)
    _Log.WriteFmt("窗体[%s]悬浮窗口[%s]请求的位置top:%d,left:%d超出范围，改为top:%d,left:%d",
                  {TValue(FormId), TValue(AChildFormId), TValue(ATop), TValue(ALeft), TValue(place.Top),
                   TValue(place.Left)},
                  7);
  child->SetFormSize(place.Top, place.Left, size.Width, size.Height);
  child->PostParams(AParams);
  child->Show();
  return child;
}

void TFormBasic::CloseChildForm(const std::string& AChildFormId) {
  AssertMainThread(__func__);
  TChildFormBasic* child = fChildForms.IndexOfObject(AChildFormId);
  if (!child) return;
  child->Close();
  // A child that closes itself from its own CloseForm is still running
  // there: it leaves the list now and the close step frees it once its
  // CloseForm has returned.
  if (child == fClosingChild) {
    const int32_t at = IndexOfChild(child);
    if (at >= 0) fChildForms.Delete(at);
    return;
  }
  fChildForms.FreeAndNilObject(AChildFormId);
}

void TFormBasic::HideChildForm(const std::string& AChildFormId) {
  AssertMainThread(__func__);
  if (TChildFormBasic* child = fChildForms.IndexOfObject(AChildFormId)) child->SetFormVisible(false);
}

TChildFormBasic* TFormBasic::ExecuteChildFormMethod(const std::string& AChildFormId, const std::string& AParams,
                                                    int32_t AType) {
  AssertMainThread(__func__);
  TChildFormBasic* child = fChildForms.IndexOfObject(AChildFormId);
  return child ? child->ExecuteMethod(AParams, AType) : nullptr;
}

void TFormBasic::Forget(TChildFormBasic* child) {
  fHeld.erase(std::remove(fHeld.begin(), fHeld.end(), child), fHeld.end());
  if (child == fClosingChild) fClosingChild = nullptr;
}

void BaseFormUnitStart() {
  if (!FormList) FormList = new TCvObjectList<TFormBasic>();
}

void BaseFormUnitEnd() {
  TCvObjectList<TFormBasic>* list = FormList;
  // Pages freed with the list look for themselves in it: it is still
  // there while they go, and gone for anything after.
  if (list) list->ClearObject();
  FormList = nullptr;
  delete list;
}
