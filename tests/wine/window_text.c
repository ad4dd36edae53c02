/* Prints the texts of a dialog box of another program (a message box): the
 * caption, then the text of each of its child controls, one a line, as UTF-8.
 * The Wine lane cross-builds it to read what a message box says, which its
 * pixels do not tell a test.
 *
 *   window_text.exe CAPTION     exit status 1 when no such dialog is shown
 */
#include <windows.h>
#include <stdio.h>

static void put(const wchar_t *text) {
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (n > 0) printf("%s\n", utf8);
}

static BOOL CALLBACK child(HWND w, LPARAM unused) {
  wchar_t text[2048];
  (void)unused;
  if (GetWindowTextW(w, text, 2048) > 0) put(text);
  return TRUE;
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) return 2;
  /* "#32770" is the class of every dialog box, message boxes among them. */
  HWND box = FindWindowW(L"#32770", argv[1]);
  if (!box) return 1;
  put(argv[1]);
  EnumChildWindows(box, child, 0);
  return 0;
}
