#pragma once
// The one-time import of an older notebook's picture cards: its SQLite
// database "localdb.sqlite" and picture folder "media" in the user's local
// application data folder become cards in the card database, and both are
// deleted once every card row is stored. Without "localdb.sqlite" nothing
// happens, so a finished import never runs again.
//
// The database is opened read-only: the old notebook's file is never
// changed. When something stops the import (the file is not a SQLite
// database, a table is missing or lacks columns, the card database refuses
// a card) the old data stays where it is, with one warning saying how many
// cards were stored and why the rest were not; the next start tries again,
// and cards already stored are replaced by the same ones (they keep their
// ids). A card whose picture is missing, unsafe to read (a name leading out
// of "media"), too large or beyond 16,384 pixels a side is stored without
// pictures, and one whose picture does not decode keeps the picture without
// a thumbnail; each with a warning.
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

class CardManager;

class NotebookImporter {
 public:
  // What one run did.
  struct Outcome {
    bool sourceFound = false;
    int cardRows = 0;          // card rows read
    int stored = 0;            // of them, stored in the card database
    int withoutPictures = 0;   // stored without full picture and thumbnail
    int withoutThumbnail = 0;  // stored with the picture only
    bool sourcesDeleted = false;
    std::string problem;       // why the sources were kept; empty otherwise
  };

  // As the Core runs it: with a card manager of its own (without a Core),
  // made only when there is something to import and closed before the
  // Core opens the card database itself.
  NotebookImporter();
  // Stores into `cards`, which must outlive the constructor.
  explicit NotebookImporter(CardManager& cards);
  ~NotebookImporter();
  NotebookImporter(const NotebookImporter&) = delete;
  NotebookImporter& operator=(const NotebookImporter&) = delete;

  const Outcome& GetOutcome() const { return m_outcome; }

  // Pictures above these are not embedded.
  static constexpr long long k_maxPictureBytes = 64ll * 1024 * 1024;
  static constexpr int k_maxPictureSide = 16384;

 private:
  void Import(CardManager& cards);

  VF::Path m_databasePath;
  VF::Path m_folder;
  Outcome m_outcome;
};
