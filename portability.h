// What differs between the POSIX hosts, kept in one place.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__) && !defined(HAVE_RENAMEAT2)
#include <sys/syscall.h>
#include <unistd.h>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#endif

// Rename from to to, both in the working directory, failing with EEXIST
// rather than replacing a name that is taken. Where the C library has no
// renameat2 (musl, glibc before 2.28: HAVE_RENAMEAT2 is unset), it is the
// kernel's own call, which Linux has had since 3.15; an older kernel
// answers ENOSYS.
static inline int renamenx(const char *from, const char *to)
{
#if defined(__APPLE__)
	return renameatx_np(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCL);
#elif defined(HAVE_RENAMEAT2)
	return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
	return (int)syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to,
			    RENAME_NOREPLACE);
#endif
}

// renamenx failed because the filesystem does not take its flag: FUSE,
// NFS and 9p, or an old kernel, on Linux; FAT, exFAT and SMB on macOS.
static inline bool flagrefused(int err)
{
	return err == EINVAL || err == ENOSYS || err == ENOTSUP ||
	       err == EOPNOTSUPP;
}

// linkat failed because the filesystem has no hard links (FAT, exFAT,
// SMB), or because Linux's fs.protected_hardlinks forbids linking a file
// of another user's that may still be renamed.
static inline bool linkrefused(int err)
{
	return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP ||
	       err == ENOSYS;
}

// Every signal whose default action ends the process, into set: any of
// them can be sent from outside at any moment. Not SIGKILL and SIGSTOP,
// which cannot be caught.
static inline void endsigs(sigset_t *set)
{
	const int sigs[] = {
		SIGSEGV,
		SIGBUS,
		SIGFPE,
		SIGILL,
		SIGTRAP,
		SIGSYS,
		SIGHUP,
		SIGINT,
		SIGQUIT,
		SIGABRT,
		SIGUSR1,
		SIGUSR2,
		SIGPIPE,
		SIGALRM,
		SIGTERM,
		SIGXCPU,
		SIGXFSZ,
		SIGVTALRM,
		SIGPROF,
		SIGIO,
#if defined(SIGSTKFLT)
		SIGSTKFLT,
#endif
#if defined(SIGPWR)
		SIGPWR,
#endif
#if defined(SIGEMT)
		SIGEMT,
#endif
	};
	sigemptyset(set);
	for (int sig : sigs)
		(void)sigaddset(set, sig);
#if defined(SIGRTMIN)
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		(void)sigaddset(set, sig);
#endif
}

// The signal that si tells of was sent by a process (kill, sigqueue,
// tgkill, raise), not raised by the kernel for a fault of the program's
// own.
static inline bool sent(const siginfo_t *si)
{
#if defined(__linux__)
	return si->si_code <= 0; // SI_USER, SI_QUEUE, SI_TKILL and the like
#else
	return si->si_code == SI_USER || si->si_code == SI_QUEUE;
#endif
}

// This process is root as the kernel knows it: euid 0 in the first user
// namespace, whose map holds every uid, so that its rights reach every
// user's file. The root of a user namespace of its own (a rootless
// container, unshare -r) has no rights over a user that it does not map.
static inline bool wholeroot()
{
	if (geteuid() != 0)
		return false;
#if defined(__linux__)
	char buf[128];
	int fd = open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
	ssize_t len = fd < 0 ? -1 : read(fd, buf, sizeof buf - 1);
	if (fd >= 0)
		(void)close(fd);
	if (len <= 0)
		return false;
	buf[len] = '\0';
	unsigned long inside = 1, outside = 1, count = 0;
	int end = 0;
	return std::sscanf(buf, " %lu %lu %lu %n", &inside, &outside, &count,
			   &end) == 3 &&
	       buf[end] == '\0' && inside == 0 && outside == 0 &&
	       count == 4294967295UL;
#else
	return true;
#endif
}

// The system this is built for, as types() names it.
#if defined(__APPLE__)
constexpr const char *hostos = "macos";
#else
constexpr const char *hostos = "linux";
#endif

// Nanosecond times, under the names that Linux and POSIX give them.
#if defined(__APPLE__)
#define st_mtim st_mtimespec
#define st_ctim st_ctimespec
#endif
