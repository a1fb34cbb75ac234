#pragma once
// The exercises of an ended presentation's learning modules as the quiz
// results' rows, and where their file is uploaded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "learningmodules/learningmodule.h"
#include "misc/vfexport.h"
#include "presentations/quizresults.h"

class Core;
class PresentationFile;

namespace QuizResults {

// Every exercise of every module, in order, numbered from 1 across the
// modules. An exercise never started is first initialised on `core` so it
// can report; a type's detail header is asked until one exercise of that
// type gives a non-empty one, and only exercises from then on add a row.
VOXMIRA_API std::vector<Exercise> Collect(const std::vector<LearningModule>& modules, Core* core);

// Who the results are uploaded for.
struct Uploader {
  bool loggedIn = false;
  bool autoBindSteamVR = false;
  bool joinedClass = false;
  std::string accountId;
  std::string adminId;
  std::string classCode;
};

// The object names the file goes to: under the user's account (with the
// admin's folder in front when there is one) for a logged-in machine that
// binds its headset itself, and under the class for a logged-in member of
// a class; both when both hold.
VOXMIRA_API std::vector<std::string> UploadKeys(const Uploader& uploader, const std::string& fileName);

// The end of a presentation that ran through: the results file of its
// exercises in the user's Documents folder, named after its title and the
// local time, queued for upload as `UploadKeys` says. Returns the points
// earned and possible; (0, 0) and no file when it has no learning modules
// or the file cannot be written (a line names the file and the reason).
VOXMIRA_API std::pair<std::int32_t, std::int32_t> ExportAtEnd(const PresentationFile& presentation, Core* core);
// The score prompt "End of Narration" with its one "Ok".
VOXMIRA_API void ShowScorePrompt(Core* core, std::int32_t earned, std::int32_t possible);

}  // namespace QuizResults
