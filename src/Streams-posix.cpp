// The standard streams of the POSIX platform layer: standard output, checked write by write,
// and standard error.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Errors.h"
#include "Platform-posix.h"
#include "Platform.h"

namespace platform {

namespace {

bool gStdOutClosed = false;

// A write that stopped short without an error number: the device took no more.
constexpr int kShortWrite = -1;

// Writes all of ABytes to AFd; returns 0, or the errno of the failure (kShortWrite when the
// device took nothing). A descriptor that whoever opened it left non-blocking is waited on
// while it is full, as a blocking one would be, so a slow reader loses nothing.
int WriteAll(int AFd, const char* ABytes, size_t ALength) {
  while (ALength > 0) {
    ssize_t Written = write(AFd, ABytes, ALength);
    if (Written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd Writable{AFd, POLLOUT, 0};
        if (poll(&Writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    if (Written == 0) return kShortWrite;
    ABytes += Written;
    ALength -= static_cast<size_t>(Written);
  }
  return 0;
}

}  // namespace

void StartStreams() {
  // A closed pipe, or an output file grown to the size limit, must be a write error that
  // ends the run with a report, not a signal that kills it without one.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // With standard output closed, the next file opened would take its descriptor and
  // receive our output; hold the slot with /dev/null and report every write as failed.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    gStdOutClosed = true;
    int Fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (Fd >= 0 && Fd != STDOUT_FILENO) {
      dup2(Fd, STDOUT_FILENO);
      close(Fd);
    }
  }
}

bool StdOutIsConsole() {
  return !gStdOutClosed && isatty(STDOUT_FILENO) == 1;
}

int WriteStdOut(const char* ABytes, size_t ALength) {
  if (gStdOutClosed) return EBADF;
  return WriteAll(STDOUT_FILENO, ABytes, ALength);
}

std::u16string WriteErrorMessage(int ACode) {
  switch (ACode) {
    case ENOENT:
      return InOutErrorMessage(2);
    case EMFILE:
    case ENFILE:
      return InOutErrorMessage(4);
    case EACCES:
    case EPERM:
      return InOutErrorMessage(5);
    case ENOSPC:
    case EDQUOT:
    case kShortWrite:
      return InOutErrorMessage(101);
    case EBADF:  // no standard output, or one the process may not write
      return InOutErrorMessage(105);
    default:
      return u"I/O error " + IntToStr(ACode);
  }
}

void WriteStdErr(std::string_view ABytes) {
  WriteAll(STDERR_FILENO, ABytes.data(), ABytes.size());
}

std::u16string_view LineEnd() {
  return u"\n";
}

bool IsClosedPipe(int ACode) {
  return ACode == EPIPE;
}

namespace {

// The output file that SendOutputBeside made, and the path it is to take.
std::string gOutputTemp;
std::string gOutputPath;

std::u16string ErrnoMessage(int AErrno) {
  return DecodeMessage(strerror(AErrno));
}

}  // namespace

bool SendOutputBeside(const std::u16string& APath, std::u16string& AError) {
  const std::string Path = EncodeName(APath);
  const size_t Slash = Path.rfind('/');
  const std::string Dir = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  std::string Temp = Dir + "." + Name + ".XXXXXX";
  const int Fd = mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) {
    AError = ErrnoMessage(errno);
    return false;
  }
  // The new file gets the permissions of the one it replaces, or of a file made anew.
  struct stat Old;
  if (stat(Path.c_str(), &Old) == 0) {
    fchmod(Fd, Old.st_mode & 07777);
  } else {
    const mode_t Mask = umask(0);
    umask(Mask);
    fchmod(Fd, 0666 & ~Mask);
  }
  if (dup2(Fd, STDOUT_FILENO) < 0) {
    AError = ErrnoMessage(errno);
    close(Fd);
    unlink(Temp.c_str());
    return false;
  }
  close(Fd);
  gStdOutClosed = false;
  gOutputTemp = std::move(Temp);
  gOutputPath = Path;
  return true;
}

bool KeepOutput(std::u16string& AError) {
  if (gOutputTemp.empty()) return true;
  if (fsync(STDOUT_FILENO) != 0 && errno != EINVAL) {
    AError = ErrnoMessage(errno);
    DropOutput();
    return false;
  }
  if (rename(gOutputTemp.c_str(), gOutputPath.c_str()) != 0) {
    AError = ErrnoMessage(errno);
    DropOutput();
    return false;
  }
  gOutputTemp.clear();
  return true;
}

void DropOutput() {
  if (gOutputTemp.empty()) return;
  unlink(gOutputTemp.c_str());
  gOutputTemp.clear();
}

bool ReadStandardInput(std::string& ABytes, std::u16string& AError) {
  char Buffer[1 << 16];
  for (;;) {
    const ssize_t Got = read(STDIN_FILENO, Buffer, sizeof Buffer);
    if (Got == 0) return true;
    if (Got > 0) {
      ABytes.append(Buffer, static_cast<size_t>(Got));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd Readable{STDIN_FILENO, POLLIN, 0};  // left non-blocking by whoever opened it
      poll(&Readable, 1, -1);
    } else if (errno != EINTR) {
      AError = ErrnoMessage(errno);
      return false;
    }
  }
}

std::u16string NameOfListed(std::string_view ABytes) {
  return DecodeName(ABytes);
}

}  // namespace platform
