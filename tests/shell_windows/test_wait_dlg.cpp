// The loading overlay as the page windows use it: one overlay made at unit
// start from the program folder's picture, shown centred on the main
// window whatever the caption, hidden again, and still shown without the
// picture.
#include <gtest/gtest.h>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "shell/WaitDlgUnit.h"
#include "tessel/ProgramFolder.h"

namespace {

using fixture::RunUntil;

class WaitDlg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(fixture::StartApplication("test_wait_dlg")); }
  // A program folder with or without the build's pic/loading.gif.
  void Start(bool withPicture) {
    if (withPicture) folder.WriteFile("pic/loading.gif", fixture::FileContent(CORVANE_OUT "/pic/loading.gif"));
    SetProgramFolder(folder.Path());
    WaitDlgUnitStart();
    ASSERT_NE(FormWaitDlg, nullptr);
  }
  void TearDown() override {
    WaitDlgUnitEnd();
    SetWaitDlgMainForm(nullptr);
    SetOverlayClock(nullptr);
  }
  fixture::TProgramFolder folder;
};

TEST_F(WaitDlg, OneOverlayShowsCentredOnTheMainWindowWhateverTheCaptionAndHides) {
  Start(true);
  TFormWaitDlg* overlay = FormWaitDlg;
  WaitDlgUnitStart();  // a second start keeps the one overlay
  EXPECT_EQ(FormWaitDlg, overlay);
  EXPECT_FALSE(overlay->Visible());
  EXPECT_EQ(overlay->Caption(), "FormWaitDlg");
  EXPECT_EQ(overlay->BorderStyle(), TBorderStyle::None);
  EXPECT_TRUE(overlay->StayOnTop());
  EXPECT_TRUE(overlay->PictureLoaded());
  EXPECT_EQ(overlay->Shape(), (std::vector<TRect>{{191, 25, 80, 68}}));

  TWindow mainForm;
  mainForm.SetBounds(60, 40, 800, 500);
  SetWaitDlgMainForm(&mainForm);
  for (const char* caption : {"正在加载...", ""}) {
    overlay->ShowWaitDlg(caption);
    EXPECT_EQ(FormWaitDlg, overlay) << caption;
    EXPECT_TRUE(overlay->Visible()) << caption;
    const TRect m = mainForm.Bounds();
    EXPECT_EQ(overlay->Bounds(), (TRect{m.Left + (m.Width - 480) / 2, m.Top + (m.Height - 118) / 2, 480, 118}))
        << caption;
    overlay->CloseWaitDlg();
    EXPECT_FALSE(overlay->Visible()) << caption;
  }
  // Without a main window: the screen's centre.
  SetWaitDlgMainForm(nullptr);
  overlay->ShowWaitDlg("");
  const TRect screen = Monitors()->Bounds(0);
  EXPECT_EQ(overlay->Bounds(), (TRect{(screen.Width - 480) / 2, (screen.Height - 118) / 2, 480, 118}));
}

TEST_F(WaitDlg, ThePicturePlaysAtTenTimesTheFilesSpeed) {
  int64_t now = 0;
  SetOverlayClock([&] { return now; });
  Start(true);
  EXPECT_EQ(FormWaitDlg->AnimationSpeed(), 1000);
  EXPECT_TRUE(FormWaitDlg->Animate());
  FormWaitDlg->ShowWaitDlg("正在加载...");
  ASSERT_TRUE(RunUntil([] { return FormWaitDlg->Visible(); }));
  // The file's frames last 90 ms each: one frame of the file's time is
  // ten frames played.
  for (int ms = 0; ms < 90; ++ms) {
    ++now;
    FormWaitDlg->AdvanceAnimation();
  }
  EXPECT_EQ(FormWaitDlg->FramesShown(), 10u);
}

TEST_F(WaitDlg, WithoutThePictureTheOverlayStillShows) {
  Start(false);
  EXPECT_FALSE(FormWaitDlg->PictureLoaded());
  EXPECT_EQ(FormWaitDlg->Shape(), (std::vector<TRect>{{191, 25, 80, 68}}));
  FormWaitDlg->ShowWaitDlg("正在加载...");
  EXPECT_TRUE(FormWaitDlg->Visible());
  FormWaitDlg->CloseWaitDlg();
  EXPECT_FALSE(FormWaitDlg->Visible());
}

TEST_F(WaitDlg, UnitEndFreesTheOverlay) {
  Start(true);
  WaitDlgUnitEnd();
  EXPECT_EQ(FormWaitDlg, nullptr);
  WaitDlgUnitEnd();  // nothing left to free
}

}  // namespace
