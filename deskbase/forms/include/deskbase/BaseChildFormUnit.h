// Child forms: native forms embedded in a page form over its web view,
// each of a class registered under a type name (ChildFormClassList) and
// known to its page by a child-form id. Main thread only (the thread that
// owns the page's window), ChildFormClassList's lookups excepted, which
// take the list's lock.
#pragma once

#include <cstdint>
#include <string>

#include "cvunits/CvListObject.h"
#include "platform/ChildHost.h"

class TFormBasic;

// The base of every child form: a container over the page (TChildHost)
// with the child-form operations, which descendants override.
class TChildFormBasic : public TChildHost {
 public:
  static constexpr const char* DesignedCaption = "ChildFormBasic";
  static constexpr int DesignedClientWidth = 1001;
  static constexpr int DesignedClientHeight = 586;

  // The form with that owner and form id (kept as given, also when
  // empty). The owner, when given, frees the child with itself.
  TChildFormBasic(TFormBasic* AOwner, const std::string& AFormId);
  ~TChildFormBasic() override;

  std::string ParentFormId() const { return fParentFormId; }
  void SetParentFormId(const std::string& Value) { fParentFormId = Value; }
  std::string FormId() const { return fFormId; }
  // An empty id stores a new getUUID.
  void SetFormId(const std::string& Value);

  // The child-form operations, in this order.
  virtual void PostParams(const std::string& AParams);
  // Nothing in the base; answers none.
  virtual TChildFormBasic* ExecuteMethod(const std::string& AParams, int32_t AType);
  // Top, then left, then width, then height: four changes of the bounds.
  virtual void SetFormSize(int32_t ATop, int32_t ALeft, int32_t AWidth, int32_t AHeight);
  // Shows or hides only when the visibility differs from AValue.
  virtual void SetFormVisible(bool AValue);
  // Called when the page closes; nothing in the base.
  virtual void CloseForm();

  // Makes `AParent` the window the child sits in (null: none). The page
  // frees a child that it parents when it goes, whoever else held it.
  void SetParentForm(TFormBasic* AParent);
  TFormBasic* ParentForm() const { return fParentForm; }

 protected:
  std::string fParams;
  std::string fParentFormId;
  std::string fFormId;

 private:
  friend class TFormBasic;
  TFormBasic* fOwnerForm = nullptr;
  TFormBasic* fParentForm = nullptr;
};

// A child-form class: creates an instance the way the class's constructor
// does (ChildFormClassOf<T>() gives the one of class T).
using TChildFormClass = TChildFormBasic* (*)(TFormBasic* AOwner, const std::string& AFormId);

template <class T>
TChildFormClass ChildFormClassOf() {
  return [](TFormBasic* AOwner, const std::string& AFormId) -> TChildFormBasic* {
    return new T(AOwner, AFormId);
  };
}

// One registered child-form type.
class TChildForm {
 public:
  // Stores both and adds the object to ChildFormClassList under
  // AClassType; the list owns it from then on. Raises Exception when the
  // list does not exist (before the unit start or after its end).
  TChildForm(const std::string& AClassType, TChildFormClass AFormClass);

  std::string ClassType;
  TChildFormClass FormClass = nullptr;
};

// Child-form classes by type name: letter case ignored, the registration
// nearest the end wins. Null before BaseChildFormUnitStart and after
// BaseChildFormUnitEnd.
extern TCvObjectList<TChildForm>* ChildFormClassList;

// Creates ChildFormClassList empty (DeskBase's form units start after
// DeskBaseUnitStart, this one first).
void BaseChildFormUnitStart();
// Frees ChildFormClassList with every registration (after BaseFormUnitEnd).
void BaseChildFormUnitEnd();
