/* Prints the texts of the dialog boxes of other programs (a message box, an
 * installer's window): for each visible dialog whose caption begins with
 * CAPTION (an installer's pages add a word or a space to it), the caption,
 * then the text of each of its child controls (and theirs), one a line, as
 * UTF-8. The Wine lane cross-builds it to read what a dialog says, which its
 * pixels do not tell a test.
 *
 *   window_text.exe CAPTION     exit status 1 when no such dialog is shown
 */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static void put(const wchar_t *text) {
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (n > 0) printf("%s\n", utf8);
}

/* Asked of the control itself (GetWindowText gives only the caption kept for
 * it, not what an edit field holds), and given up when its program does not
 * answer. */
static BOOL CALLBACK child(HWND w, LPARAM unused) {
  wchar_t text[2048];
  DWORD_PTR n = 0;
  (void)unused;
  if (SendMessageTimeoutW(w, WM_GETTEXT, 2048, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &n) && n > 0) put(text);
  return TRUE;
}

static const wchar_t *caption;
static int shown;

static BOOL CALLBACK top(HWND w, LPARAM unused) {
  wchar_t name[64], text[2048];
  (void)unused;
  /* "#32770" is the class of every dialog box, message boxes among them. */
  if (!IsWindowVisible(w) || !GetClassNameW(w, name, 64) || lstrcmpW(name, L"#32770") != 0) return TRUE;
  if (GetWindowTextW(w, text, 2048) <= 0 || wcsncmp(text, caption, wcslen(caption)) != 0) return TRUE;
  put(text);
  EnumChildWindows(w, child, 0);
  ++shown;
  return TRUE;
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) return 2;
  caption = argv[1];
  EnumWindows(top, 0);
  return shown ? 0 : 1;
}
