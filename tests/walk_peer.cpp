// The walk suite's peer under Wine: lists every directory of a tree once, depth first,
// with FindFirstFileW, and prints how many directories and files it found. That is the
// least any walk of the tree asks of the system, so the tool's time is measured against it.

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::vector<std::wstring> Pending{argv[1]};
  unsigned long long Directories = 0, Files = 0;
  while (!Pending.empty()) {
    std::wstring Directory = std::move(Pending.back());
    Pending.pop_back();
    WIN32_FIND_DATAW Data;
    HANDLE Find = FindFirstFileW((Directory + L"*.*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE) continue;
    ++Directories;
    do {
      std::wstring Name = Data.cFileName;
      if (Name == L"." || Name == L"..") continue;
      if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        Pending.push_back(Directory + Name + L"\\");
      else
        ++Files;
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
  }
  std::printf("%llu %llu\n", Directories, Files);
  return 0;
}
