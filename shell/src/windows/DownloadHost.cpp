/*
 * Adapts a window to the download code's host calls. The save dialog, folder selection and page
 * calls all go through the owner window given at construction, and page calls are forwarded only
 * when a callback was given.
 */
#include "shell/DownloadHost.h"

#include "platform/FolderDialog.h"
#include "platform/Window.h"
#include "tessel/ProgramFolder.h"

TFormDownloadHost::TFormDownloadHost(TWindow& owner, TPageCall pageCall)
    : owner_(owner), handle_(owner.Handle()), pageCall_(std::move(pageCall)), dlgSave_(&owner) {}

bool TFormDownloadHost::ExecuteSaveDialog(const std::string& fileName, const std::string& filter,
                                          std::string& path) {
  dlgSave_.SetFileName(fileName);
  dlgSave_.SetFilter(filter);
  // On cancel, path is left unchanged.
  if (!dlgSave_.Execute()) return false;
  path = dlgSave_.FileName();
  return true;
}

bool TFormDownloadHost::SelectFolder(const std::string& caption, std::string& folder) {
  return SelectDirectory(caption, &owner_, folder);
}

void TFormDownloadHost::CallPageFunction(const std::string& name, const TValueList& values) {
  if (pageCall_) pageCall_(name, values);
}

std::string TFormDownloadHost::ProgramFolder() const { return ::ProgramFolder(); }
