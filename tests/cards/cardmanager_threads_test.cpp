// The card store's threads: save jobs on the pool's workers beside the
// host's queries, and a Core destroyed while its save jobs wait.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cardstorefixture.h"
#include "core/core.h"

namespace {

using namespace CardStoreTesting;

using CardThreads = CardStoreTest;

// Fifty saves from the frame thread while the host's thread lists the
// project's cards: every listing is a whole set of stored cards, the
// callbacks all run on the frame thread, and in the end there are fifty
// cards under fifty ids with fifty picture files.
TEST_F(CardThreads, SavesBesideListings) {
  constexpr int k_saves = 50;
  std::vector<std::string> names;
  {
    CardManager cards;
    ThreadCallback saved;
    cards.SetCardSavedCallback(&saved);
    std::atomic<bool> stop{false};
    std::atomic<int> listings{0};
    std::atomic<int> bad{0};
    std::size_t lastSeen = 0;
    std::thread host([&] {
      std::size_t seen = 0;
      while (!stop.load()) {
        const ProjectCards listed = cards.GetProjectCards("P");
        // Cards are never taken away, so a listing never shrinks.
        if (listed.size() < seen) ++bad;
        seen = listed.size();
        for (const auto& [id, card] : listed)
          if (card.m_imageDataThumbnail.empty() || card.m_projectName != "P") ++bad;
        ++listings;
      }
      lastSeen = seen;
    });
    for (int i = 0; i < k_saves; ++i) names.push_back(cards.SaveCard(FullCard("P", i), Pattern(32, 16, i)));
    const bool done = PumpUntil([&] { return saved.threads.size() == k_saves; });
    stop = true;
    host.join();
    ASSERT_TRUE(done) << saved.threads.size();
    EXPECT_GT(listings.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LE(lastSeen, static_cast<std::size_t>(k_saves));
    for (const std::thread::id& thread : saved.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(cards.GetProjectCards("P").size(), static_cast<std::size_t>(k_saves));
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), static_cast<std::size_t>(k_saves));
  for (const std::string& name : names) EXPECT_TRUE(std::filesystem::is_regular_file(PicturesFolder() / name)) << name;
  std::set<std::string> ids;
  std::set<int> frames;
  for (const Json::Value& entry : ReadStore()) {
    ids.insert(entry["id"].asString());
    frames.insert(entry["card"]["m_currentFrame"].asInt());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(k_saves));
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(k_saves));
}

// The Core goes while its save jobs wait: each job stores its whole card
// or nothing, none calls the host back through the gone manager, and a new
// manager opens the database once the jobs are done.
TEST_F(CardThreads, ACoreDestroyedWithSavesPending) {
  constexpr int k_saves = 20;
  ThreadCallback saved;
  {
    Core core;
    CardManager* cards = core.GetCardManager();
    ASSERT_NE(cards, nullptr);
    cards->SetCardSavedCallback(&saved);
    for (int i = 0; i < k_saves; ++i) cards->SaveCard(FullCard("P", i), Pattern(64, 32, i));
  }
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(saved.threads.empty());
  CardManager again;
  const ProjectCards stored = again.GetProjectCards("P");
  EXPECT_LE(stored.size(), static_cast<std::size_t>(k_saves));
  for (const auto& [id, card] : stored) {
    EXPECT_FALSE(card.m_imageDataFull.empty()) << id;
    EXPECT_FALSE(card.m_imageDataThumbnail.empty()) << id;
    EXPECT_EQ(card.m_title, "title " + std::to_string(card.m_currentFrame)) << id;
  }
}

}  // namespace
