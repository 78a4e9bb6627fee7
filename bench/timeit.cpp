// Time one whole-process run: COMMAND started in DIR with INPUT on
// standard input and its output thrown away. Prints the wall-clock
// seconds and the peak resident set in KiB, from wait4's rusage.
//
//   timeit DIR INPUT COMMAND [ARG...]
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 4) {
		(void)std::fprintf(stderr,
				   "usage: timeit DIR INPUT COMMAND...\n");
		return 2;
	}
	timespec t0{}, t1{};
	clock_gettime(CLOCK_MONOTONIC, &t0);
	pid_t pid = fork();
	if (pid == 0) {
		int in = open(argv[2], O_RDONLY);
		int null = open("/dev/null", O_WRONLY);
		if (in < 0 || null < 0 || chdir(argv[1]) != 0)
			_exit(127);
		dup2(in, 0);
		dup2(null, 1);
		dup2(null, 2);
		execvp(argv[3], argv + 3);
		_exit(127);
	}
	int status = 0;
	rusage ru{};
	if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) {
		std::perror("timeit");
		return 1;
	}
	clock_gettime(CLOCK_MONOTONIC, &t1);
	double s = (double)(t1.tv_sec - t0.tv_sec) +
		   (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
	std::printf("%.6f %ld\n", s, ru.ru_maxrss);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
