// The command machinery without a socket: the reply queue and its finished
// rule, the field split against Boost's own split with merged separators,
// the payload's text, the factory's ids, the hand-offs to the frame thread,
// and lines queued from a pool worker and the frame thread while another
// thread drains them as the listener does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <gtest/gtest.h>

#include "ipc/ipccommand.h"
#include "ipc/nnglistener.h"
#include "support/testfiles.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

// A command whose Run does nothing, with the protected text reader opened.
class ProbeCommand final : public IpcCommand {
 public:
  explicit ProbeCommand(IpcCommandId id = IpcCommandId::ShootConfetti) : IpcCommand(nullptr, id) {}
  void Run(const char*, std::size_t) override {}
  using IpcCommand::ReadText;
};

std::vector<std::string> Drain(IpcCommand& command) {
  std::vector<std::string> lines;
  while (command.HasReplyLines()) lines.push_back(command.PopReplyLine());
  return lines;
}

// The frame thread's part of a frame for the shared pool.
void Frame() {
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
}

TEST(IpcCommand, FinishedOnlyOnceEveryLineIsTaken) {
  ProbeCommand command;
  EXPECT_FALSE(command.IsFinished());
  EXPECT_FALSE(command.HasReplyLines());
  command.PushReplyLine("first");
  command.PushReplyLine("");
  command.PushReplyLine("third");
  EXPECT_FALSE(command.IsFinished()) << "lines queued and no flag";
  command.Finish();
  EXPECT_FALSE(command.IsFinished()) << "the flag is set but three lines wait";
  ASSERT_TRUE(command.HasReplyLines());
  EXPECT_EQ(command.PopReplyLine(), "first");
  EXPECT_FALSE(command.IsFinished());
  EXPECT_EQ(command.PopReplyLine(), "");
  EXPECT_FALSE(command.IsFinished()) << "an empty line is a line";
  EXPECT_EQ(command.PopReplyLine(), "third");
  EXPECT_FALSE(command.HasReplyLines());
  EXPECT_TRUE(command.IsFinished());
}

// What the listener meets when a command queues nothing: finished at once,
// so the answer is the end marker alone.
TEST(IpcCommand, NoLinesFinishesAtOnce) {
  ProbeCommand command;
  command.Finish();
  EXPECT_FALSE(command.HasReplyLines());
  EXPECT_TRUE(command.IsFinished());

  ProbeCommand withLine;
  withLine.FinishWith("done");
  EXPECT_FALSE(withLine.IsFinished());
  EXPECT_EQ(Drain(withLine), std::vector<std::string>{"done"});
  EXPECT_TRUE(withLine.IsFinished());
}

struct SplitCase {
  const char* text;
  const char* separators;
  std::vector<std::string> fields;
};

TEST(IpcCommand, SplitTable) {
  const std::vector<SplitCase> cases = {
      {"", "\t", {""}},
      {"a", "\t", {"a"}},
      {"ab\tcd", "\t", {"ab", "cd"}},
      {"\tab", "\t", {"", "ab"}},
      {"\t\t\tab", "\t", {"", "ab"}},
      {"ab\t", "\t", {"ab", ""}},
      {"ab\t\t", "\t", {"ab", ""}},
      {"\t", "\t", {"", ""}},
      {"\t\t", "\t", {"", ""}},
      {"a\t\t\tb\tc", "\t", {"a", "b", "c"}},
      // A blank is no separator where only tabs are, and the other way round.
      {"a b\tc d", "\t", {"a b", "c d"}},
      {"a b\tc d", " ", {"a", "b\tc", "d"}},
      {"  a  b ", " ", {"", "a", "b", ""}},
      // A mixed run of tabs and blanks is one separator.
      {"a \t \tb", " \t", {"a", "b"}},
      {" \ta\t ", " \t", {"", "a", ""}},
      {"5\tx", "\t", {"5", "x"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> boost;
    boost::split(boost, std::string(c.text), boost::is_any_of(c.separators), boost::token_compress_on);
    EXPECT_EQ(boost, c.fields) << "the table's own row is wrong for \"" << c.text << "\"";
    EXPECT_EQ(IpcCommand::Split(c.text, c.separators), c.fields) << "\"" << c.text << "\"";
  }
}

// Random texts of letters, tabs and blanks against Boost, for tabs, blanks
// and both.
TEST(IpcCommand, SplitMatchesBoost) {
  std::mt19937 random(20240611);
  const char alphabet[] = {'a', 'b', ' ', '\t', '\t'};
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 12, 'a');
    for (char& c : text) c = alphabet[random() % sizeof(alphabet)];
    for (const char* separators : {"\t", " ", " \t"}) {
      std::vector<std::string> expected;
      boost::split(expected, text, boost::is_any_of(separators), boost::token_compress_on);
      ASSERT_EQ(IpcCommand::Split(text, separators), expected)
          << "text \"" << text << "\" split on " << (separators[1] != '\0' ? "both" : separators[0] == ' ' ? "blanks" : "tabs");
    }
  }
}

struct TextCase {
  std::string payload;  // the bytes after the id
  bool null;            // Run given a null pointer
  bool accepted;
  std::string text;     // the text read, or the line answered
};

TEST(IpcCommand, ReadTextTable) {
  const std::string noText = "Command 7 needs a text ended by a NUL byte; its message has none.";
  const std::vector<TextCase> cases = {
      {"", true, false, noText},
      // A pointer without bytes is no payload either.
      {"", false, false, noText},
      {std::string("\0", 1), false, true, ""},
      {std::string("12\0", 3), false, true, "12"},
      {std::string("12\t5 x\0", 7), false, true, "12\t5 x"},
      // The last byte is the terminator whatever it holds: never examined.
      {"abc", false, true, "ab"},
      {std::string("a\0b\0", 4), false, false,
       "The text of command 7 holds a NUL byte at position 1; only its last byte may be NUL."},
      {std::string("\0\0", 2), false, false,
       "The text of command 7 holds a NUL byte at position 0; only its last byte may be NUL."},
      {std::string("ab\0", 3).append("x"), false, false,
       "The text of command 7 holds a NUL byte at position 2; only its last byte may be NUL."},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("payload " + TestSupport::BytesToHex(c.payload));
    ProbeCommand command;
    std::string text = "unchanged";
    // A copy of exactly the payload's bytes, so that ASan sees a read past
    // the size.
    std::unique_ptr<char[]> bytes(new char[c.payload.size() + 1]);
    std::copy(c.payload.begin(), c.payload.end(), bytes.get());
    const bool read = command.ReadText(c.null ? nullptr : bytes.get(), c.payload.size(), &text);
    EXPECT_EQ(read, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(text, c.text);
      EXPECT_FALSE(command.HasReplyLines());
      EXPECT_FALSE(command.IsFinished()) << "an accepted text leaves the command to its work";
    } else {
      EXPECT_EQ(text, "unchanged");
      EXPECT_EQ(Drain(command), std::vector<std::string>{c.text});
      EXPECT_TRUE(command.IsFinished()) << "a refused text answers and finishes";
    }
  }
  ProbeCommand message(IpcCommandId::DisplayMessage);
  std::string text;
  EXPECT_FALSE(message.ReadText(nullptr, 0, &text));
  EXPECT_EQ(Drain(message), std::vector<std::string>{"Command 8 needs a text ended by a NUL byte; its message has none."});
}

TEST(IpcCommand, FactoryIds) {
  Core* const core = reinterpret_cast<Core*>(0x1000);  // never reached while building
  for (std::uint32_t id = 0; id < k_ipcCommandCount; ++id) {
    const std::shared_ptr<IpcCommand> command = NNGListener::CreateCommand(id, core);
    ASSERT_NE(command, nullptr) << "id " << id;
    EXPECT_EQ(static_cast<std::uint32_t>(command->GetId()), id);
    EXPECT_EQ(command->GetCore(), core);
    EXPECT_FALSE(command->IsFinished());
  }
  for (const std::uint32_t id : {15u, 16u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(-1)}) {
    EXPECT_EQ(NNGListener::CreateCommand(id, core), nullptr) << "id " << id;
  }
}

TEST(IpcCommand, HandOffsRunOnTheFrameThread) {
  Frame();  // nothing of an earlier test left queued
  const std::thread::id frameThread = std::this_thread::get_id();
  std::weak_ptr<IpcCommand> alive;
  std::atomic<int> ran{0};
  std::thread::id completionThread;
  std::thread::id jobThread;
  {
    auto command = std::make_shared<ProbeCommand>();
    alive = command;
    command->CompleteOnFrameThread([&] {
      completionThread = std::this_thread::get_id();
      ++ran;
    });
    command->RunOnFrameThread([&, raw = command.get()] {
      jobThread = std::this_thread::get_id();
      ++ran;
      raw->FinishWith("done");
    });
  }
  EXPECT_FALSE(alive.expired()) << "the hand-offs keep the command until they ran";
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_EQ(ran.load(), 0) << "neither runs before the frame";
  Frame();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(completionThread, frameThread);
  EXPECT_EQ(jobThread, frameThread);
  EXPECT_TRUE(alive.expired()) << "released once both ran";
}

TEST(IpcCommand, HandOffFailureAnswers) {
  Frame();
  auto thrown = std::make_shared<ProbeCommand>();
  thrown->CompleteOnFrameThread([] { throw std::runtime_error("the room is gone"); });
  auto empty = std::make_shared<ProbeCommand>(IpcCommandId::DisplayMessage);
  empty->RunOnFrameThread([] { throw std::runtime_error(""); });
  auto other = std::make_shared<ProbeCommand>(IpcCommandId::RefreshLists);
  other->RunOnFrameThread([] { throw 3; });
  // A job that answered before it failed keeps its own last line.
  auto answered = std::make_shared<ProbeCommand>();
  answered->RunOnFrameThread([raw = answered.get()] {
    raw->FinishWith("Shooting confetti.");
    throw std::runtime_error("late");
  });
  ASSERT_NO_THROW(Frame()) << "a failing job must not end the frame";
  EXPECT_EQ(Drain(*thrown), std::vector<std::string>{"Command 7 failed: the room is gone"});
  EXPECT_EQ(Drain(*empty), std::vector<std::string>{"Command 8 failed: an error without a description"});
  EXPECT_EQ(Drain(*other), std::vector<std::string>{"Command 4 failed: an error without a description"});
  EXPECT_EQ(Drain(*answered), std::vector<std::string>{"Shooting confetti."});
  for (IpcCommand* command : {thrown.get(), empty.get(), other.get(), answered.get()}) {
    EXPECT_TRUE(command->IsFinished());
  }
}

TEST(IpcCommand, AbandonedHandOffsDoNothing) {
  Frame();
  auto command = std::make_shared<ProbeCommand>();
  bool ran = false;
  command->CompleteOnFrameThread([&] { ran = true; });
  command->RunOnFrameThread([&] { ran = true; });
  command->Abandon();
  Frame();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(command->HasReplyLines());
  EXPECT_TRUE(command->IsAbandoned());
}

// Two producers, a pool worker and the frame thread, queue lines while a
// third thread relays them as the listener does: each producer's lines keep
// their order and none is lost or doubled. Run under TSan.
TEST(IpcCommand, LinesFromTwoThreads) {
  Frame();
  constexpr int k_lines = 3000;
  auto command = std::make_shared<ProbeCommand>();
  std::atomic<bool> workerDone{false};
  std::atomic<int> jobsRun{0};

  std::vector<std::string> relayed;
  std::thread relay([&] {
    while (!command->IsFinished()) {
      while (command->HasReplyLines()) relayed.push_back(command->PopReplyLine());
      std::this_thread::yield();
    }
  });
  TaskManager::GetInstance()->AddTask(new Task([&](Task::Callback&) {
    for (int i = 0; i < k_lines; ++i) {
      command->PushReplyLine("w" + std::to_string(i));
      if (i % 16 == 0) std::this_thread::yield();
    }
    workerDone = true;
  }));
  // The frame thread: a few jobs queued a frame, so that both producers
  // overlap with the relay.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int queued = 0;
  while ((jobsRun < k_lines || !workerDone) && std::chrono::steady_clock::now() < giveUp) {
    for (int i = 0; i < 40 && queued < k_lines; ++i, ++queued) {
      command->RunOnFrameThread([&, queued] {
        command->PushReplyLine("f" + std::to_string(queued));
        ++jobsRun;
      });
    }
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  ASSERT_EQ(jobsRun.load(), k_lines);
  ASSERT_TRUE(workerDone.load());
  command->Finish();
  relay.join();

  ASSERT_EQ(relayed.size(), 2u * k_lines);
  int nextWorker = 0;
  int nextFrame = 0;
  for (const std::string& line : relayed) {
    const int number = std::stoi(line.substr(1));
    if (line[0] == 'w') {
      ASSERT_EQ(number, nextWorker++) << "the worker's lines out of order";
    } else {
      ASSERT_EQ(number, nextFrame++) << "the frame thread's lines out of order";
    }
  }
  EXPECT_EQ(nextWorker, k_lines);
  EXPECT_EQ(nextFrame, k_lines);
  EXPECT_TRUE(command->IsFinished());
}

}  // namespace
