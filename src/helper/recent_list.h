#pragma once
// The user's recently-used list (recently-used.xbel), kept as it was across a
// file dialog. GLib only, so it can be tested without a display.
//
// GTK's file chooser notes every opened file in that list and saves the list
// while the dialog answers; that save also drops every entry older than GTK's
// own age limit. The game writes no files, so once the game has its answer the
// list is put back byte for byte as it was before the dialog (or removed
// again, if there was none). Entries that another program added or used while
// the dialog was open are carried over. Nothing here waits for GTK: it takes a
// few milliseconds, after the game has gone on.
#include <glib.h>
#include <sys/stat.h>

#include <string>

class RecentListSnapshot {
 public:
  // The list in `filename` as it is now ("" : no list to keep).
  explicit RecentListSnapshot(std::string filename);
  ~RecentListSnapshot();
  RecentListSnapshot(const RecentListSnapshot&) = delete;
  RecentListSnapshot& operator=(const RecentListSnapshot&) = delete;

  // Put the list back as it was, if it changed since. picked_uri (null after
  // a cancel) is the dialog's own pick: never carried over from the new list.
  void restore(const char* picked_uri);

 private:
  bool changed() const;

  std::string filename_;
  bool existed_ = false;
  struct stat st_ {};
  std::string bytes_;               // the file as it was
  GBookmarkFile* items_ = nullptr;  // its entries; null when it could not be read
};
