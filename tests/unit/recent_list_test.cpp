// The recently-used list across a file dialog: whatever GTK saved meanwhile,
// it is left as it was, and what other programs did meanwhile is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "helper/recent_list.h"

namespace {

// Not in alphabetical order, and the pick already listed is the middle one, so an entry put back
// in another place would show up when the file is compared byte for byte.
const char* const kOld[] = {"file:///pics/c.png", "file:///pics/a.png", "file:///pics/d.png"};
constexpr const char* kInList = "file:///pics/a.png";
constexpr const char* kNew = "file:///pics/b.png";
constexpr const char* kOthers = "file:///docs/notes.txt";

// A file that cannot be opened gives nullopt, distinct from an empty file, so a test can demand
// that a list which did not exist is absent again.
std::optional<std::string> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A list of three entries last used long ago, as another program wrote it.
void write_old_list(const std::string& path) {
  GBookmarkFile* b = g_bookmark_file_new();
  GDateTime* t = g_date_time_new_utc(2020, 1, 2, 3, 4, 5);
  for (const char* uri : kOld) {
    g_bookmark_file_set_mime_type(b, uri, "image/png");
    g_bookmark_file_set_application_info(b, uri, "eog", "eog %u", 2, t, nullptr);
    // The dates go in after the MIME type, whose setter stamps the entry as modified now;
    // otherwise the entries would not look old.
    g_bookmark_file_set_added_date_time(b, uri, t);
    g_bookmark_file_set_visited_date_time(b, uri, t);
    g_bookmark_file_set_modified_date_time(b, uri, t);
  }
  g_date_time_unref(t);
  // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
  ASSERT_TRUE(g_bookmark_file_to_file(b, path.c_str(), nullptr));
  g_bookmark_file_free(b);
}

// What GTK's recent manager does when the dialog answers: notes the pick as
// used now by us, drops every entry past its age limit, saves.
void gtk_saves(const std::string& path, const char* picked) {
  GBookmarkFile* b = g_bookmark_file_new();
  // The result is ignored on purpose: with a missing or broken file the bookmark object stays
  // empty, and the save below then writes a new list.
  g_bookmark_file_load_from_file(b, path.c_str(), nullptr);
  GDateTime* limit = g_date_time_new_now_utc();
  GDateTime* month_ago = g_date_time_add_days(limit, -30);
  // The URIs are a separate copy, so entries can be removed while walking them.
  gchar** uris = g_bookmark_file_get_uris(b, nullptr);
  // The entries from 2020 all fall before the 30-day limit, so this drops the whole old list, even
  // a pick that was in it.
  for (gchar** u = uris; *u; ++u)
    if (g_date_time_compare(g_bookmark_file_get_modified_date_time(b, *u, nullptr), month_ago) < 0)
      g_bookmark_file_remove_item(b, *u, nullptr);
  g_strfreev(uris);
  // A pick that was listed before is created afresh here, with this program as its only
  // application; its earlier application and dates are lost from the file.
  if (picked) {
    g_bookmark_file_set_mime_type(b, picked, "image/png");
    g_bookmark_file_add_application(b, picked, "Leapwick", "'leapwick' %u");
  }
  g_date_time_unref(month_ago);
  g_date_time_unref(limit);
  ASSERT_TRUE(g_bookmark_file_to_file(b, path.c_str(), nullptr));
  g_bookmark_file_free(b);
}

// Another program opens a document while the dialog is up.
void other_program_uses_a_file(const std::string& path) {
  GBookmarkFile* b = g_bookmark_file_new();
  g_bookmark_file_load_from_file(b, path.c_str(), nullptr);
  g_bookmark_file_set_mime_type(b, kOthers, "text/plain");
  // Adding the application also marks the entry as modified now, so it survives the 30-day cut in
  // gtk_saves.
  g_bookmark_file_add_application(b, kOthers, "gedit", "gedit %u");
  ASSERT_TRUE(g_bookmark_file_to_file(b, path.c_str(), nullptr));
  g_bookmark_file_free(b);
}

struct RecentList : ::testing::Test {
  std::string dir;
  std::string list;
  RecentList() {
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/leapwick-recent-XXXXXX";
    dir = mkdtemp(tmpl);
    list = dir + "/recently-used.xbel";
  }
  ~RecentList() override { std::filesystem::remove_all(dir); }
};

enum class Before { none, old_list, unreadable };

struct Case {
  const char* name;
  Before before;
  const char* picked;  // null: cancelled
  // False stands for an answer handled before GTK has written anything: restore then finds the
  // file unchanged.
  bool gtk_saved;
};

TEST_F(RecentList, LeftAsItWasWhateverGtkSaved) {
  const Case cases[] = {
      {"no list, pick, GTK saves", Before::none, kNew, true},
      {"no list, cancel", Before::none, nullptr, false},
      {"pick already in the list", Before::old_list, kInList, true},
      {"pick new to the list", Before::old_list, kNew, true},
      {"cancel after GTK saved", Before::old_list, nullptr, true},
      {"pick before GTK saved", Before::old_list, kNew, false},
      {"unreadable list GTK replaced", Before::unreadable, kNew, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so each must start without the list left by the one before.
    std::filesystem::remove(list);
    if (c.before == Before::old_list) write_old_list(list);
    if (c.before == Before::unreadable) std::ofstream(list) << "<xbel broken";
    const std::optional<std::string> was = read(list);
    struct stat st_before {};
    ::stat(list.c_str(), &st_before);

    // The snapshot has to be taken before anything touches the list, as restore works from this
    // earlier state.
    RecentListSnapshot snapshot(list);
    if (c.gtk_saved) gtk_saves(list, c.picked);
    snapshot.restore(c.picked);

    // Compares raw bytes or absence, not parsed entries: the broken text must come back as it was,
    // and a list that GTK created must be gone.
    EXPECT_EQ(read(list), was);
    if (!c.gtk_saved && was) {
      // Nothing changed, so nothing was written.
      struct stat st_after {};
      ::stat(list.c_str(), &st_after);
      // GLib saves by writing a temporary file and renaming it over the old one, which changes the
      // inode. Equal contents alone would not reveal such a needless rewrite.
      EXPECT_EQ(st_after.st_ino, st_before.st_ino);
    }
  }
}

TEST_F(RecentList, KeepsWhatOthersDidMeanwhile) {
  write_old_list(list);
  RecentListSnapshot snapshot(list);
  other_program_uses_a_file(list);
  // Runs after the other program, so the file GTK saves holds both that program's entry and the
  // pick. Restoring the old bytes wholesale would lose the first, so the two must be told apart.
  gtk_saves(list, kNew);
  snapshot.restore(kNew);

  GBookmarkFile* b = g_bookmark_file_new();
  ASSERT_TRUE(g_bookmark_file_load_from_file(b, list.c_str(), nullptr));
  EXPECT_TRUE(g_bookmark_file_has_item(b, kOthers));
  EXPECT_TRUE(g_bookmark_file_has_application(b, kOthers, "gedit", nullptr));
  EXPECT_FALSE(g_bookmark_file_has_item(b, kNew));
  for (const char* uri : kOld) {
    SCOPED_TRACE(uri);
    ASSERT_TRUE(g_bookmark_file_has_item(b, uri));
    // The year shows that the dropped entries came back with their own dates rather than being
    // added again as of now.
    EXPECT_EQ(g_date_time_get_year(g_bookmark_file_get_modified_date_time(b, uri, nullptr)), 2020);
    EXPECT_FALSE(g_bookmark_file_has_application(b, uri, "Leapwick", nullptr));
  }
  // The three old entries plus the other program's one; the pick is not among them.
  EXPECT_EQ(g_bookmark_file_get_size(b), 4);
  g_bookmark_file_free(b);
}

// The same for an entry of the pick itself: if another program had it, and
// GTK updated it, it goes back to how it was before the dialog.
TEST_F(RecentList, APickAlreadyListedGetsItsOldFieldsBackAmongOthersChanges) {
  write_old_list(list);
  RecentListSnapshot snapshot(list);
  other_program_uses_a_file(list);
  gtk_saves(list, kInList);
  snapshot.restore(kInList);

  GBookmarkFile* b = g_bookmark_file_new();
  ASSERT_TRUE(g_bookmark_file_load_from_file(b, list.c_str(), nullptr));
  EXPECT_TRUE(g_bookmark_file_has_item(b, kOthers));
  ASSERT_TRUE(g_bookmark_file_has_item(b, kInList));
  EXPECT_EQ(g_date_time_get_year(g_bookmark_file_get_visited_date_time(b, kInList, nullptr)), 2020);
  EXPECT_FALSE(g_bookmark_file_has_application(b, kInList, "Leapwick", nullptr));
  // gtk_saves dropped this application along with the old entry, so it can only have come back
  // from the snapshot. Merely removing this program's name from the saved entry would not be
  // enough.
  EXPECT_TRUE(g_bookmark_file_has_application(b, kInList, "eog", nullptr));
  g_bookmark_file_free(b);
}

}  // namespace
