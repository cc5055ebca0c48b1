// wizard_probe: runs the installer's background window and message boxes
// with a fixed configuration, for end-to-end tests and screenshots.
//
//   wizard_probe [OPTION...] ACTION
//
// Options: silent, automatic (run modes); flag35 (error boxes in automatic
// mode); images (button pictures); icons (application icons on boxes);
// nocaption (configured error caption empty); background=gradient|mono|none
// (default none); picture=PATH (a .bmp file for the background);
// stretch=N, size=N (picture mode and percent); title=TEXT; minimized.
// Actions: yesno, okcancel, retrycancel, info, error, errorformat, fatal,
// hold=SECONDS (shows the background only).
//
// Prints "answer=<value>" (the button id, or 1/0 for the questions) and
// exits 0; "fatal" ends through the fatal presenter with exit code 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "core/fatal.h"
#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/fatal_presenter.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {

constexpr uint32_t kTextCount = 110;

// The configured texts the boxes use; none of them is a system label.
void set_texts(InstallationSettings& s, bool with_caption) {
  s.languageCount = 1;
  s.textCount = kTextCount;
  s.languageNames = {String(L"English")};
  s.texts.assign(kTextCount, String());
  s.texts[0] = L"Cavalon Demo Product";
  if (with_caption) s.texts[21] = L"Probe Failure";
  s.texts[49] = L"Abort Mission";
  s.texts[79] = L"Affirmative";
  s.texts[80] = L"Negative";
  s.texts[100] = L"Try Again Later";
}

String read_file(const wchar_t* path) {
  String bytes;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(file, nullptr);
  bytes.set_length(int32_t(size));
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
  CloseHandle(file);
  return bytes;
}

void set_look(InstallationSettings& s, const std::wstring& look) {
  s.taskbarText = L"Cavalon Demo Setup";
  s.titleFont = "Arial";
  s.titleSize = 1.6;
  s.titleColor = RGB(255, 255, 255);
  s.titleShadow = 60;
  s.titlePosition = 1;
  s.copyrightText = L"\x00A9 2026 Cavalon Demo Company";
  s.copyrightFont = L"Arial";
  s.copyrightSize = 1.0;
  s.copyrightColor = RGB(220, 230, 255);
  s.copyrightPos = 6;
  if (look == L"gradient") {
    s.topColor = RGB(20, 60, 150);
    s.bottomColor = RGB(0, 0, 30);
  } else {
    s.topColor = s.bottomColor = RGB(40, 90, 60);
  }
}

int answer(int value) {
  std::printf("answer=%d\n", value);
  std::fflush(stdout);
  return 0;
}

int run(int argc, wchar_t** argv) {
  RunSettings& run = run_settings();
  InstallationSettings& s = mutable_installation_settings();
  run.instance = GetModuleHandleW(nullptr);
  set_fatal_display(presentFatal);
  set_fatal_display_wide(presentFatalWide);

  bool with_caption = true;
  std::wstring background = L"none";
  std::wstring action;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const auto value = [&arg] { return arg.substr(arg.find(L'=') + 1); };
    if (arg == L"silent") {
      run.silentMode = true;
    } else if (arg == L"automatic") {
      run.automaticMode = true;
    } else if (arg == L"flag35") {
      s.ProductFlags |= uint64_t(1) << 35;
    } else if (arg == L"images") {
      s.ProductFlags2 |= uint32_t(1) << 10;
    } else if (arg == L"icons") {
      s.ProductFlags |= uint64_t(1) << 52;
    } else if (arg == L"nocaption") {
      with_caption = false;
    } else if (arg == L"minimized") {
      run.minimizedBackground = true;
    } else if (arg.rfind(L"background=", 0) == 0) {
      background = value();
    } else if (arg.rfind(L"picture=", 0) == 0) {
      s.backgroundBitmap = read_file(value().c_str());
    } else if (arg.rfind(L"stretch=", 0) == 0) {
      s.stretchMode = uint32_t(std::wcstoul(value().c_str(), nullptr, 10));
    } else if (arg.rfind(L"size=", 0) == 0) {
      s.bitmapSize = int32_t(std::wcstol(value().c_str(), nullptr, 10));
    } else if (arg.rfind(L"title=", 0) == 0) {
      s.displayTitle = String(value().c_str());
    } else {
      action = arg;
    }
  }
  // A silent run changes the flags as the configuration reader would.
  if (run.silentMode) s.ProductFlags = silent_product_flags(s.ProductFlags);
  set_texts(s, with_caption);
  if (background != L"none") {
    set_look(s, background);
    createBackgroundWindow(run.instance, run.minimizedBackground);
  }

  if (action == L"yesno") return answer(askYesNo(L"Install the demo product?", L"Question") ? 1 : 0);
  if (action == L"okcancel") return answer(askOkCancel(L"Continue with the demo?", L"") ? 1 : 0);
  if (action == L"retrycancel")
    return answer(messageBox(L"The file is in use.", L"Retry?", MB_RETRYCANCEL | MB_ICONWARNING));
  if (action == L"info") return answer(messageBox(L"Done.", L"Information", MB_OK | MB_ICONINFORMATION));
  if (action == L"error") {
    errorBox("Something failed.");
    return answer(0);
  }
  if (action == L"errorformat") {
    errorBoxFormat(L"Cannot open %ls (%d).", L"C:\\demo.txt", 5);
    return answer(0);
  }
  if (action == L"fatal") fatal("The probe ended fatally.");
  if (action.rfind(L"hold=", 0) == 0) {
    const DWORD until = GetTickCount() + DWORD(std::wcstoul(action.c_str() + 5, nullptr, 10)) * 1000;
    MSG message;
    while (GetTickCount() < until) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return answer(0);
  }
  std::fprintf(stderr, "unknown action\n");
  return 3;
}

}  // namespace
}  // namespace cavalon

int wmain(int argc, wchar_t** argv) { return cavalon::run(argc, argv); }
