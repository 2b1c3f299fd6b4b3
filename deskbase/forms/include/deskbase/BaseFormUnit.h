// Page forms: every window that shows a web page derives from TFormBasic,
// which holds the window parameters (JSON text), the id under which the
// shell lists the page in FormList, and the page's child forms. Main thread
// only (the thread that owns the window); FormList's lookups take the
// list's lock.
//
// A page form lives on the heap: WM_CLOSE frees it inside its own message
// handling (after closing and freeing its child forms), so after a close
// nothing may touch it. The child-form window messages (WM_CHILDFORM_*)
// may be posted from any thread with PostMessageOwned and a
// TCreateChildFormRecord; the page frees the record in every case, and the
// layer frees it when the page is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cvunits/CvListObject.h"
#include "deskbase/BaseChildFormUnit.h"
#include "deskbase/WinTypes.h"
#include "platform/Window.h"

inline constexpr uint32_t WM_CHILDFORM_HIDE = WM_USER + 102;
inline constexpr uint32_t WM_CHILDFORM_SHOW = WM_USER + 103;
inline constexpr uint32_t WM_CHILDFORM_CLOSE = WM_USER + 104;

class TFormBasic : public TWindow {
 public:
  static constexpr const char* DesignedCaption = "FormBase";
  static constexpr int DesignedClientWidth = 635;
  static constexpr int DesignedClientHeight = 299;

  // The window with the designed caption and size, no child forms and no
  // parsed parameters. The owner is not used by the base.
  explicit TFormBasic(TWindow* AOwner = nullptr);
  // Frees the parsed parameters and every child form still held (listed
  // ones last to first, then those only parented here), and takes the page
  // out of FormList.
  ~TFormBasic() override;

  std::string Params() const { return fParams; }

  // Added operations, in this order.
  // The writer of Params: apostrophes become double quotes; a text that is
  // a JSON object (ParseParamsJson: nesting bounded) replaces fParamsJson,
  // anything else keeps it.
  virtual void SetParams(const std::string& Value);
  // Nothing in the base.
  virtual void HideCloseButton();

  // The window procedure: the window's own handling first, then WM_CLOSE
  // (child forms closed and freed, then the page freed: nothing touches
  // the page after this returns) and the child-form messages. A
  // descendant's override calls it last for WM_CLOSE.
  virtual void WndProc(TMessage& Message);

  // Shows again, or creates, the child form `AChildFormId` of the class
  // registered under `AType`, places it, passes the parameters and shows
  // it; none when no class is registered under AType.
  TChildFormBasic* CreateChildForm(const std::string& AType, const std::string& AChildFormId,
                                   const std::string& AParams, int32_t ATop, int32_t ALeft, int32_t AWidth,
                                   int32_t AHeight);
  // Close request, then the child is taken out of the list and freed; a
  // child that asks for its own close from its CloseForm is freed once that
  // CloseForm has returned.
  void CloseChildForm(const std::string& AChildFormId);
  void HideChildForm(const std::string& AChildFormId);
  // The child's ExecuteMethod; none for an unknown id.
  TChildFormBasic* ExecuteChildFormMethod(const std::string& AChildFormId, const std::string& AParams,
                                          int32_t AType);

  // The parsed parameters; null until a parse succeeded.
  const nlohmann::ordered_json* ParamsJson() const { return fParamsJson.get(); }
  // Whether the text last given to SetParams became ParamsJson.
  bool ParamsTaken() const { return fParamsTaken; }
  // The child forms by child-form id (read access for the shell and tests).
  TCvObjectList<TChildFormBasic>& ChildForms() { return fChildForms; }

  std::string FormId;
  bool IsLogin = false;
  // Set by whoever posted WM_CLOSE to the page (a page's ClosePage): from
  // then on the page is about to be freed. It stays listed in FormList
  // until then, but page messages no longer find it.
  bool CloseAsked = false;

 protected:
  void DefaultHandler(TMessage& Message) final;
  // The close step of WM_CLOSE, for a page that closes without being
  // freed (the main window): each listed child, last first, gets CloseForm
  // and is then freed (one whose CloseForm raises stays held by the page).
  // A CloseForm may close or free any child by id, itself included: each
  // child gets CloseForm once and is freed once.
  void CloseChildForms();

  TCvObjectList<TChildFormBasic> fChildForms;
  std::unique_ptr<nlohmann::ordered_json> fParamsJson;

 private:
  friend class TChildFormBasic;
  // Steps 2 to 4 of a child-form request; `owned` says whether the page
  // owns a new child besides parenting it.
  TChildFormBasic* ShowChildForm(const std::string& AType, const std::string& AChildFormId,
                                 const std::string& AParams, int32_t ATop, int32_t ALeft, int32_t AWidth,
                                 int32_t AHeight, bool owned);
  void HandleChildFormMessage(TMessage& Message);
  void Forget(TChildFormBasic* child);
  int32_t IndexOfChild(const TChildFormBasic* child);

  std::string fParams;
  bool fParamsTaken = false;
  // While CloseChildForms runs; the child whose CloseForm runs, until
  // something frees it meanwhile.
  bool fClosingChildren = false;
  TChildFormBasic* fClosingChild = nullptr;
  // Every child this page owns or parents: freed with the page when still
  // alive then (a child whose CloseForm failed on close is one).
  std::vector<TChildFormBasic*> fHeld;
};

// Page forms by form id: letter case ignored, the entry nearest the end
// wins. The shell fills it; a page leaves it when it is freed. Null
// before BaseFormUnitStart and after BaseFormUnitEnd.
extern TCvObjectList<TFormBasic>* FormList;

// Creates FormList empty (after BaseChildFormUnitStart).
void BaseFormUnitStart();
// Frees FormList and every page still listed (before BaseChildFormUnitEnd).
void BaseFormUnitEnd();
