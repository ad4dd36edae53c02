/*
 * Keeps a copy of the recently-used list from construction, both as raw bytes and as parsed
 * entries, and puts it back on restore(). A stat comparison decides first whether there is
 * anything to do. If so, the current file is parsed and entries that others added or used since
 * are copied into the old parsed list, which is then written out. With none to carry over, the raw
 * bytes are written instead, or the file is removed where there was none.
 */
#include "helper/recent_list.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// A null list counts as empty, so callers can pass on what GLib returned without a check.
bool contains(gchar** list, const gchar* item) {
  for (gchar** p = list; p && *p; ++p)
    if (std::strcmp(*p, item) == 0) return true;
  return false;
}

// Give uri's entry in `to` the fields it has in `from` (setters add a missing one);
// an existing entry keeps its place.
void copy_entry(GBookmarkFile* from, GBookmarkFile* to, const char* uri) {
  if (gchar* title = g_bookmark_file_get_title(from, uri, nullptr)) {
    g_bookmark_file_set_title(to, uri, title);
    g_free(title);
  }
  if (gchar* desc = g_bookmark_file_get_description(from, uri, nullptr)) {
    g_bookmark_file_set_description(to, uri, desc);
    g_free(desc);
  }
  if (gchar* mime = g_bookmark_file_get_mime_type(from, uri, nullptr)) {
    g_bookmark_file_set_mime_type(to, uri, mime);
    g_free(mime);
  }
  gchar* href = nullptr;
  gchar* icon_mime = nullptr;
  g_bookmark_file_get_icon(from, uri, &href, &icon_mime, nullptr);
  g_bookmark_file_set_icon(to, uri, href, icon_mime);  // none removes ours
  g_free(href);
  g_free(icon_mime);
  g_bookmark_file_set_is_private(to, uri, g_bookmark_file_get_is_private(from, uri, nullptr));
  gsize n = 0;
  gchar** groups = g_bookmark_file_get_groups(from, uri, &n, nullptr);
  g_bookmark_file_set_groups(to, uri, const_cast<const gchar**>(groups), n);
  g_strfreev(groups);

  gchar** old_apps = g_bookmark_file_get_applications(from, uri, nullptr, nullptr);
  gchar** new_apps = g_bookmark_file_get_applications(to, uri, nullptr, nullptr);
  // Applications missing from `from` go first, so the entry ends up with the same set instead of a
  // union. new_apps is a separate copy, so removing while walking it does no harm.
  for (gchar** app = new_apps; app && *app; ++app)
    if (!contains(old_apps, *app)) g_bookmark_file_remove_application(to, uri, *app, nullptr);
  for (gchar** app = old_apps; app && *app; ++app) {
    gchar* exec = nullptr;
    guint count = 0;
    GDateTime* stamp = nullptr;
    // A count passed here replaces the stored one, where -1 would add one to it. The stamp stays
    // owned by `from`; only exec is ours to free.
    if (g_bookmark_file_get_application_info(from, uri, *app, &exec, &count, &stamp, nullptr))
      g_bookmark_file_set_application_info(to, uri, *app, exec, static_cast<int>(count), stamp, nullptr);
    g_free(exec);
  }
  g_strfreev(new_apps);
  g_strfreev(old_apps);
  // Times last: setting the fields above touches the modification time.
  if (GDateTime* t = g_bookmark_file_get_added_date_time(from, uri, nullptr))
    g_bookmark_file_set_added_date_time(to, uri, t);
  if (GDateTime* t = g_bookmark_file_get_visited_date_time(from, uri, nullptr))
    g_bookmark_file_set_visited_date_time(to, uri, t);
  if (GDateTime* t = g_bookmark_file_get_modified_date_time(from, uri, nullptr))
    g_bookmark_file_set_modified_date_time(to, uri, t);
}

bool write_file(const std::string& name, const gchar* data, gssize n) {
  GError* err = nullptr;
  // GLib writes a temporary file and renames it over the name, so a reader does not meet a
  // half-written list.
  if (g_file_set_contents(name.c_str(), data, n, &err)) return true;
  std::fprintf(stderr, "leapwick: could not restore the recently-used list: %s\n", err->message);
  g_error_free(err);
  return false;
}

// Whether another program added or used uri while the dialog was open.
bool touched_meanwhile(GBookmarkFile* before, GBookmarkFile* now, const char* uri) {
  // With no earlier list, or no such entry in it, everything found now counts as new.
  if (!before || !g_bookmark_file_has_item(before, uri)) return true;
  const auto later = [&](GDateTime* (*get)(GBookmarkFile*, const char*, GError**)) {
    GDateTime* a = get(before, uri, nullptr);
    GDateTime* b = get(now, uri, nullptr);
    // Strictly later: 10:00 before and 10:05 now counts as touched, equal times do not, nor does a
    // missing time.
    return a && b && g_date_time_compare(b, a) > 0;
  };
  return later(g_bookmark_file_get_modified_date_time) || later(g_bookmark_file_get_visited_date_time);
}

}  // namespace

RecentListSnapshot::RecentListSnapshot(std::string filename) : filename_(std::move(filename)) {
  if (filename_.empty()) return;
  existed_ = ::stat(filename_.c_str(), &st_) == 0;
  gchar* data = nullptr;
  gsize n = 0;
  if (!existed_ || !g_file_get_contents(filename_.c_str(), &data, &n, nullptr)) return;
  bytes_.assign(data, n);
  g_free(data);
  items_ = g_bookmark_file_new();
  if (!g_bookmark_file_load_from_data(items_, bytes_.data(), bytes_.size(), nullptr)) {
    g_bookmark_file_free(items_);
    items_ = nullptr;
  }
}

RecentListSnapshot::~RecentListSnapshot() {
  if (items_) g_bookmark_file_free(items_);
}

bool RecentListSnapshot::changed() const {
  struct stat now {};
  const bool exists = ::stat(filename_.c_str(), &now) == 0;
  if (exists != existed_) return true;
  if (!exists) return false;
  // The inode catches a file replaced by rename even if size and time happen to match.
  return now.st_ino != st_.st_ino || now.st_size != st_.st_size || now.st_mtim.tv_sec != st_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec;
}

// For example, the old list holds A and B, the new one A (same times), C and the pick P: A and P
// are skipped, C is copied, and A, B, C are written.
void RecentListSnapshot::restore(const char* picked_uri) {
  if (filename_.empty() || !changed()) return;
  GBookmarkFile* now = g_bookmark_file_new();
  int carried = 0;
  if (items_ || !existed_) {
    // The old entries, plus whatever others did meanwhile.
    GBookmarkFile* result = items_ ? items_ : g_bookmark_file_new();
    if (g_bookmark_file_load_from_file(now, filename_.c_str(), nullptr)) {
      gchar** uris = g_bookmark_file_get_uris(now, nullptr);
      for (gchar** u = uris; u && *u; ++u) {
        if ((picked_uri && std::strcmp(*u, picked_uri) == 0) || !touched_meanwhile(items_, now, *u)) continue;
        copy_entry(now, result, *u);
        ++carried;
      }
      g_strfreev(uris);
    }
    if (carried > 0) {
      gsize n = 0;
      if (gchar* data = g_bookmark_file_to_data(result, &n, nullptr)) {
        write_file(filename_, data, static_cast<gssize>(n));
        g_free(data);
      }
    }
    // items_ is still the destructor's to free; only a list made here is released.
    if (result != items_) g_bookmark_file_free(result);
  }
  g_bookmark_file_free(now);
  if (carried > 0) return;
  // Nothing of anyone else's to keep: exactly the old file, or none.
  if (existed_)
    write_file(filename_, bytes_.data(), static_cast<gssize>(bytes_.size()));
  else
    ::unlink(filename_.c_str());
}
