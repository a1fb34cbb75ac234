/*
 * Turns the exercises of a finished presentation into rows, has them written as a CSV file and
 * queues that file for upload. ExportAtEnd drives the run: it names the file, passes the rows from
 * Collect to Build, writes the text and then asks UploadKeys for the storage names. The file has
 * to be written before anything is queued, because the upload tasks are given its path. The totals
 * it returns are the two numbers ShowScorePrompt takes.
 */
#include "presentations/quizexport.h"

#include <map>

#include "aws/s3handler.h"
#include "cloudxr/cloudxrconcierge.h"
#include "datalibraries/exerciselibrary.h"
#include "foundation/learningmodules/iexercise.h"
#include "misc/logging.h"
#include "narration/narrationhost.h"
#include "narration/presentationfile.h"
#include "online/userauthenticator.h"
#include "projects/menufeedbackhost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace QuizResults {

std::vector<Exercise> Collect(const std::vector<LearningModule>& modules, Core* core) {
  const std::vector<std::string>& typeNames = ExerciseLibrary::GetExerciseTypeNames();
  std::vector<Exercise> rows;
  std::map<int, bool> typesWithBlock;
  int question = 0;
  for (const LearningModule& module : modules) {
    for (const std::shared_ptr<IExercise>& exercise : module.GetExercises()) {
      if (!exercise) continue;
      ++question;
      if (!exercise->GetIsStarted()) exercise->Init(core);
      const IExercise::Results results = exercise->GetResults();
      Exercise row;
      row.type = static_cast<int>(exercise->GetExerciseType());
      // A type outside the name table keeps an empty typeName, while its number still groups the
      // detail rows.
      if (row.type >= 0 && static_cast<std::size_t>(row.type) < typeNames.size())
        row.typeName = typeNames[static_cast<std::size_t>(row.type)];
      row.completed = exercise->GetIsCompleted();
      row.explanation = results.explanation;
      row.elapsedTimeSeconds = results.elapsedTimeSeconds;
      row.earnedPoints = results.earnedPoints;
      row.possiblePoints = results.possiblePoints;
      row.selectedAnswer = results.selectedAnswer;
      row.correctAnswer = results.correctAnswer;
      // A reference, so a header found here counts for later exercises of the type too. If the
      // first of three has an empty header and the second a filled one, the first adds no detail
      // row, the second brings header and row, and the third adds its row without being asked for
      // a header.
      bool& hasBlock = typesWithBlock[row.type];
      if (!hasBlock) {
        row.detailHeader = exercise->GetDetailedResultsHeader();
        hasBlock = !row.detailHeader.empty();
      }
      // This number matches the one Build gives the row, since a null exercise neither counts nor
      // adds a row.
      if (hasBlock) row.detailRow = exercise->GetDetailedResults(question);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::vector<std::string> UploadKeys(const Uploader& uploader, const std::string& fileName) {
  std::vector<std::string> keys;
  const std::string own = uploader.accountId + "/" + fileName;
  // With account a1, admin b2 and file q.csv the key is b2/a1/q.csv; without an admin it is
  // a1/q.csv.
  if (uploader.loggedIn && uploader.autoBindSteamVR)
    keys.push_back(uploader.adminId.empty() ? own : uploader.adminId + "/" + own);
  if (uploader.joinedClass && uploader.loggedIn) keys.push_back(uploader.classCode + "/" + own);
  return keys;
}

std::pair<std::int32_t, std::int32_t> ExportAtEnd(const PresentationFile& presentation, Core* core) {
  if (presentation.learningModules.empty()) return {0, 0};
  bool renamed = false;
  const std::string fileName =
      FileName(presentation.header.title, VF::FileSystem::GenDateTimeSecStr(), &renamed);
  if (renamed)
    Print(1, "The quiz results of \"%s\" are saved as \"%s\": the title is not a plain file name.\n",
          presentation.header.title.c_str(), fileName.c_str());
  const VF::Path path = VF::FileSystem::GetAbsolutePath(VF::Path(fileName), VF::Location::Documents);
  const Table table = Build(Collect(presentation.learningModules, core));
  std::string error;
  // A failed write returns before the upload part, so no task is queued for a file that was not
  // written whole.
  if (!WriteFile(path, table, &error)) {
    Print(2, "%s\n", error.c_str());
    return {0, 0};
  }
  const NarrationHost* services = core != nullptr ? NarrationHost::Of(core) : nullptr;
  if (services == nullptr) return {table.earned, table.possible};
  // A service that is absent leaves its fields at their defaults; loggedIn staying false is enough
  // for UploadKeys to return no key.
  Uploader who;
  if (const UserAuthenticator* user = services->Authenticator()) {
    who.loggedIn = user->IsLoggedIn();
    who.adminId = user->GetAdminID();
  }
  if (const ViewerHost* viewer = ViewerHost::Of(core)) who.autoBindSteamVR = viewer->AutoBindsHeadSet();
  if (const CloudXRConcierge* concierge = services->Concierge()) {
    who.joinedClass = concierge->GetHasJoinedClass();
    who.classCode = concierge->GetHardwareClassCode();
  }
  if (S3Handler* s3 = services->Storage()) {
    who.accountId = s3->GetAccountID();
    for (const std::string& key : UploadKeys(who, fileName)) s3->AddUploadTask(path, key);
  }
  return {table.earned, table.possible};
}

void ShowScorePrompt(Core* core, std::int32_t earned, std::int32_t possible) {
  MenuFeedbackHost* menus = core != nullptr ? MenuFeedbackHost::Of(core) : nullptr;
  if (menus == nullptr) return;
  menus->ShowPrompt(ScoreMessage(earned, possible), "End of Narration", "Ok", "", "", [] {}, {}, {});
}

}  // namespace QuizResults
