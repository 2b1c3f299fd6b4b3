// Frame load events seen from the browser process: every start a frame
// reports is followed by one end, also for a frame whose document went away
// before its load event (removed while its parent was parsed, or moved on
// to another document), so the loading overlay never stays up.
#include <gtest/gtest.h>

#include <map>

#include "Client.h"

namespace e2e {
namespace {

struct TFrameCount {
  int starts = 0, ends = 0;
  std::vector<std::string> uris;
  // An end that did not follow a start of the same document.
  std::vector<std::string> strayEnds;
};

std::map<uint64_t, TFrameCount> CountPerFrame(const std::vector<json>& events) {
  std::map<uint64_t, TFrameCount> frames;
  for (const json& e : events) {
    TFrameCount& f = frames[e["id"].get<uint64_t>()];
    if (e["event"] == "start") {
      ++f.starts;
      f.uris.push_back(e["uri"]);
    } else {
      ++f.ends;
      if (f.ends != f.starts || f.uris.back() != e["uri"]) f.strayEnds.push_back(e.dump());
    }
  }
  return frames;
}

bool Balanced(const std::map<uint64_t, TFrameCount>& frames) {
  for (const auto& [id, f] : frames)
    if (f.starts != f.ends) return false;
  return true;
}

bool Started(const std::map<uint64_t, TFrameCount>& frames, const std::string& page) {
  for (const auto& [id, f] : frames)
    for (const auto& u : f.uris)
      if (u.find(page) != std::string::npos) return true;
  return false;
}

TEST(FrameLoads, StartsAndEndsBalancePerFrameWhenADocumentGoesAwayBeforeItsLoad) {
  TClient c;
  c.Start("/frames.html");
  // Both frames whose documents never load did start one.
  std::map<uint64_t, TFrameCount> frames;
  ASSERT_TRUE(WaitFor([&] {
    frames = CountPerFrame(c.All("LOAD"));
    return Started(frames, "frame-removed.html") && Started(frames, "frame-away.html") &&
           Started(frames, "signed-frame.html?after-away");
  })) << json(c.All("LOAD")).dump();
  bool balanced = WaitFor([&] {
    frames = CountPerFrame(c.All("LOAD"));
    return Balanced(frames);
  });
  EXPECT_TRUE(balanced) << json(c.All("LOAD")).dump();
  // Each end closes the document its frame started last, once.
  for (const auto& [id, f] : frames) EXPECT_TRUE(f.strayEnds.empty()) << id << " " << json(f.strayEnds).dump();
}

}  // namespace
}  // namespace e2e
