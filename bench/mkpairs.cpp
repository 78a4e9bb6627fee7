// Make a fresh fixture: DIR emptied, then N pairs of empty files in it.
//
//   mkpairs DIR N
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char **argv)
{
	if (argc != 3) {
		(void)std::fprintf(stderr, "usage: mkpairs DIR N\n");
		return 2;
	}
	namespace fs = std::filesystem;
	fs::path dir = argv[1];
	fs::remove_all(dir);
	fs::create_directories(dir);
	int n = std::atoi(argv[2]);
	char name[32];
	for (int k = 1; k <= n; k++) {
		for (const char *ext : {"in", "ans"}) {
			(void)std::snprintf(name, sizeof name, "%02d.%s", k,
					    ext);
			if (!std::ofstream(dir / name)) {
				std::perror(name);
				return 1;
			}
		}
	}
	return 0;
}
