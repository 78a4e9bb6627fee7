// The proof that two names of the working directory are one file, as a
// move left half done leaves them, and the finish of such a move.
#pragma once

#include <sys/stat.h>

// Two lstats agree on all that one inode cannot disagree with itself on.
bool alike(const struct stat &a, const struct stat &b);

// The regular files at from and to, of size bytes each, hold the same
// bytes, every one of them; both are left open in fd, for the caller to
// close (-1 where one could not be opened).
bool samebytes(const char *from, const char *to, off_t size, int fd[2]);

// Ask for the working directory anew, past the client's cache: on a
// filesystem served from elsewhere, a name looked up after it is then
// looked up on the server.
void revalidate();

// Finish a move from to to that stopped between its link and its unlink:
// remove from, where both names are provably one file, and only while
// they still are; inodes says that the filesystem's inode numbers name
// one file each, so that the lstats are the proof, and remote that it is
// served from elsewhere, so that each look is the server's. 0, EEXIST
// where they are not provably one, ENOENT where from is gone already, or
// why the removal failed.
int finish(const char *from, const char *to, bool inodes, bool remote);
