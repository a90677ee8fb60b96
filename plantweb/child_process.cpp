#include "plantweb/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace velta::plantweb {

namespace {

constexpr qint64 kErrKept = 4096;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  readEnd.reset(p[0]);
  writeEnd.reset(p[1]);
  return true;
}

// SIGPIPE blocked on this thread while it writes to the child; a pending one is taken
// back before the mask is restored, so it never reaches the process.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoSigpipe() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
};

void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

ChildRun runChild(const QString& program, const QStringList& arguments, const QByteArray& input,
                  const ChildLimits& limits, const QStringList& environment) {
  ChildRun run;
  QElapsedTimer clock;
  clock.start();

  // Everything the child needs is made before fork: after it, in a threaded server, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argStore{QFile::encodeName(program).toStdString()};
  for (const QString& a : arguments) argStore.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const QString& e : environment) envStore.push_back(e.toStdString());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlim_t memory = rlim_t(limits.memoryBytes);
  const long openMax = std::min(::sysconf(_SC_OPEN_MAX), 65536L);

  Fd inR, inW, outR, outW, errR, errW, execR, execW;
  if (!makePipe(inR, inW) || !makePipe(outR, outW) || !makePipe(errR, errW) || !makePipe(execR, execW)) {
    run.err = QByteArray("pipes cannot be made: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.err = QByteArray("fork failed: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &dfl, nullptr);
    const rlimit as{memory, memory};
    const rlimit core{0, 0};
    int err = 0;
#if defined(__SANITIZE_ADDRESS__)
    // A program built with the address sanitizer reserves terabytes of address space for
    // its shadow memory and cannot start under any limit on it; the sanitizer build's
    // children run without one (the normal build's tests prove the limit).
    (void)as;
    if (::setrlimit(RLIMIT_CORE, &core) != 0) err = errno;
#else
    if (::setrlimit(RLIMIT_AS, &as) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) err = errno;
#endif
    if (!err && (::dup2(inR.get(), 0) < 0 || ::dup2(outW.get(), 1) < 0 || ::dup2(errW.get(), 2) < 0)) err = errno;
    // Nothing else of the server's (its listening socket, its clients' connections, its
    // database links) goes on into the program: every other descriptor closes at exec.
    if (!err && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < openMax; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!err) {
      ::execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    (void)!::write(execW.get(), &err, sizeof err);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill below
  inR.reset();
  outW.reset();
  errW.reset();
  execW.reset();

  int execErr = 0;
  ssize_t got;
  do got = ::read(execR.get(), &execErr, sizeof execErr);
  while (got < 0 && errno == EINTR);
  if (got == ssize_t(sizeof execErr)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.err = QByteArray("cannot start ") + QFile::encodeName(program) + ": " + std::strerror(execErr);
    return run;
  }

  for (const Fd* fd : {&inW, &outR, &errR}) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  NoSigpipe noSigpipe;
  qint64 written = 0;
  if (input.isEmpty()) inW.reset();
  bool outOpen = true, errOpen = true;
  std::optional<ChildRun::End> cut;
  while (outOpen || errOpen) {
    const qint64 left = limits.timeoutMs - clock.elapsed();
    if (left <= 0) {
      cut = ChildRun::End::TimedOut;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outOpen) fds[outAt = n++] = {outR.get(), POLLIN, 0};
    if (errOpen) fds[errAt = n++] = {errR.get(), POLLIN, 0};
    if (inW.get() >= 0) fds[inAt = n++] = {inW.get(), POLLOUT, 0};
    const int ready = ::poll(fds, nfds_t(n), int(std::min<qint64>(left, 100)));
    if (ready < 0 && errno != EINTR) {
      cut = ChildRun::End::TimedOut;
      break;
    }
    if (ready <= 0) continue;
    char buf[65536];
    if (inAt >= 0 && fds[inAt].revents) {
      const ssize_t w = ::write(inW.get(), input.constData() + written, size_t(input.size() - written));
      if (w > 0) written += w;
      if (w < 0 && errno != EAGAIN && errno != EINTR) inW.reset();  // it stopped reading: its business
      else if (written == input.size()) inW.reset();
    }
    if (outAt >= 0 && fds[outAt].revents) {
      const ssize_t r = ::read(outR.get(), buf, sizeof buf);
      if (r > 0) run.out.append(buf, r);
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) outOpen = false;
      if (run.out.size() > limits.maxOutputBytes) {
        cut = ChildRun::End::OutputTooLarge;
        break;
      }
    }
    if (errAt >= 0 && fds[errAt].revents) {
      const ssize_t r = ::read(errR.get(), buf, sizeof buf);
      if (r > 0) {
        run.err.append(buf, r);
        if (run.err.size() > kErrKept) run.err = run.err.right(kErrKept);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        errOpen = false;
      }
    }
  }
  inW.reset();
  int status = 0;
  if (cut) {
    killGroup(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.end = *cut;
    run.out.clear();
  } else {
    // Both outputs closed: the child is ending; it still gets the rest of its time. It is
    // looked at without being reaped, so its group id stays its own while whatever it
    // left running in the group is killed.
    bool ended = false;
    while (!ended) {
      siginfo_t info{};
      if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        ended = true;
      } else if (clock.elapsed() >= limits.timeoutMs) {
        break;
      } else {
        ::usleep(2000);
      }
    }
    killGroup(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
      run.end = ChildRun::End::TimedOut;
      run.out.clear();
    } else if (WIFEXITED(status)) {
      run.end = ChildRun::End::Exited;
      run.exitCode = WEXITSTATUS(status);
    } else {
      run.end = ChildRun::End::Signalled;
      run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  run.elapsedMs = clock.elapsed();
  return run;
}

}  // namespace velta::plantweb
