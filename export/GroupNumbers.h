// GroupNumbers: how the export numbers the groups of its records. A group is one string
// constant: every piece of it shows the same number, and the numbers grow through the run.
//
// Three steps make a record's number, and this unit owns each of them:
//   - the reader numbers a file's groups from 1, in the order their constants begin, since a
//     file's records are made from the file alone (TFileGroups);
//   - a sink numbers on through the files it writes: a file's groups follow the last group of
//     the file before it (TGroupNumbers). A sink that writes the run's output directly (a run
//     of one thread) writes the run's numbers so;
//   - a worker of the parallel stage writes only some of the run's files, into bytes it holds:
//     there its sink leaves a place for each number, holding the step from the number it gave
//     before (0 for a further piece of a constant). The run adds the steps to its own last
//     number as the held bytes are appended to its output in the files' order (TRunGroups),
//     so that every number is the one a single sink writing every file would have given,
//     however the files were shared out.

#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "BlockOutput.h"

/// The groups of one file's records, numbered from 1 in the order their constants begin.
class TFileGroups {
 public:
  /// Before the first record of a file.
  void Restart() { FLast = 0; }
  /// The group of the next record: a new one when AOpens (the first piece of a constant whose
  /// records are written), or else the group of the record before.
  int64_t Next(bool AOpens) {
    if (AOpens) ++FLast;
    return FLast;
  }

 private:
  int64_t FLast = 0;  // the file's groups so far
};

/// A sink's numbers: the groups of each file it writes, numbered within their file, follow the
/// groups of the files it wrote before.
class TGroupNumbers {
 public:
  /// Called when the records of another file begin.
  void NextFile() {
    FBase += FLast;
    FLast = 0;
  }
  /// Writes the number of the file's group AGroup to AOutput: its digits, or in an output that
  /// holds its bytes for the run a place for TRunGroups to fill, holding the step from the
  /// number given before.
  void Append(int64_t AGroup, TBlockOutput& AOutput) {
    FLast = std::max(FLast, AGroup);
    const int64_t Number = FBase + AGroup;
    if (AOutput.Holds())
      AOutput.LeavePlace(Number - FGiven);
    else
      AppendNumber(Number, AOutput.Bytes());
    FGiven = Number;
  }

  /// Appends the digits of ANumber to AOut.
  static void AppendNumber(int64_t ANumber, std::string& AOut) {
    char Digits[24];
    AOut.append(Digits, std::to_chars(Digits, Digits + sizeof Digits, ANumber).ptr);
  }

 private:
  int64_t FBase = 0;   // the groups of the files before this one
  int64_t FLast = 0;   // the highest group of this file so far
  int64_t FGiven = 0;  // the number given last
};

/// The run's numbers in held bytes: the groups of each worker's bytes follow those of the bytes
/// appended to the run's output before them, the first held bytes following none.
class TRunGroups {
 public:
  /// Numbers for bytes appended to AOutput, which only this appends held bytes to.
  explicit TRunGroups(TBlockOutput& AOutput) : FOutput(AOutput) {}

  /// Appends ABytes, held with the places APlaces that a sink's TGroupNumbers left, with the
  /// run's numbers written in them.
  void Append(std::string_view ABytes, const THeldPlaces& APlaces) {
    FOutput.AppendHeld(ABytes, APlaces,
                       [this](int64_t AStep, std::string& AOut) { Fill(AStep, AOut); });
  }
  /// Appends what AHeld holds likewise, ahead of the rest of its job, and leaves it empty with
  /// its room.
  void PassFrom(TBlockOutput& AHeld) {
    AHeld.PassHeldTo(FOutput, [this](int64_t AStep, std::string& AOut) { Fill(AStep, AOut); });
  }

 private:
  void Fill(int64_t AStep, std::string& AOut) {
    FLast += AStep;
    TGroupNumbers::AppendNumber(FLast, AOut);
  }

  TBlockOutput& FOutput;
  int64_t FLast = 0;  // the run's number written last
};
