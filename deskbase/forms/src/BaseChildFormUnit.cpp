/*
 * Gives child forms their base behaviour and keeps the registry of child-form classes. A child
 * joins the fHeld list of its owner and of a distinct parent page, and leaves each through Forget
 * when freed or reparented, so a page frees only children still alive. TChildForm objects join
 * ChildFormClassList under its lock, and the list exists only between the unit's start and end
 * calls.
 */
#include "deskbase/BaseChildFormUnit.h"

#include "deskbase/BaseFormUnit.h"
#include "deskbase/Utils.h"
#include "platform/App.h"

TCvObjectList<TChildForm>* ChildFormClassList = nullptr;

// Held by its owner, the child is freed with that page if nothing frees it first.
TChildFormBasic::TChildFormBasic(TFormBasic* AOwner, const std::string& AFormId) : fFormId(AFormId) {
  AssertMainThread(__func__);
  if (AOwner) {
    fOwnerForm = AOwner;
    AOwner->fHeld.push_back(this);
  }
}

TChildFormBasic::~TChildFormBasic() {
  if (fOwnerForm) fOwnerForm->Forget(this);
  // A parent that is also the owner was told just above, so it is not told twice.
  if (fParentForm && fParentForm != fOwnerForm) fParentForm->Forget(this);
}

void TChildFormBasic::SetFormId(const std::string& Value) { fFormId = Value.empty() ? getUUID() : Value; }

void TChildFormBasic::PostParams(const std::string& AParams) { fParams = AParams; }

TChildFormBasic* TChildFormBasic::ExecuteMethod(const std::string&, int32_t) { return nullptr; }

void TChildFormBasic::SetFormSize(int32_t ATop, int32_t ALeft, int32_t AWidth, int32_t AHeight) {
  SetTop(ATop);
  SetLeft(ALeft);
  SetWidth(AWidth);
  SetHeight(AHeight);
}

void TChildFormBasic::SetFormVisible(bool AValue) {
  if (AValue == Visible()) return;
  if (AValue)
    Show();
  else
    Hide();
}

void TChildFormBasic::CloseForm() {}

void TChildFormBasic::SetParentForm(TFormBasic* AParent) {
  AssertMainThread(__func__);
  if (AParent == fParentForm) return;
  if (fParentForm && fParentForm != fOwnerForm) fParentForm->Forget(this);
  fParentForm = AParent;
  // The owner already holds the child, so each page holds it only once.
  if (AParent && AParent != fOwnerForm) AParent->fHeld.push_back(this);
  SetParentWindow(AParent);
}

TChildForm::TChildForm(const std::string& AClassType, TChildFormClass AFormClass)
    : ClassType(AClassType), FormClass(AFormClass) {
  if (!ChildFormClassList) throw Exception("ChildFormClassList does not exist");
  // Adding takes no lock of its own: a module may register while a page
  // looks a class up on another thread.
  ChildFormClassList->Lock();
  ChildFormClassList->AddObject(AClassType, this);
  ChildFormClassList->UnLock();
}

void BaseChildFormUnitStart() {
  // A second call keeps the existing list and its registrations.
  if (!ChildFormClassList) ChildFormClassList = new TCvObjectList<TChildForm>();
}

void BaseChildFormUnitEnd() {
  delete ChildFormClassList;
  ChildFormClassList = nullptr;
}
