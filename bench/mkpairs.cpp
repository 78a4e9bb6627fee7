// Make a fresh fixture: DIR emptied, then N pairs of empty files in it;
// with "halfdone", each also linked at its new name, as a run killed
// between every link and its unlink leaves them.
//
//   mkpairs DIR N [halfdone]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char **argv)
{
	if (argc != 3 && argc != 4) {
		(void)std::fprintf(stderr, "usage: mkpairs DIR N [halfdone]\n");
		return 2;
	}
	bool halfdone = argc == 4;
	namespace fs = std::filesystem;
	fs::path dir = argv[1];
	fs::remove_all(dir);
	fs::create_directories(dir);
	int n = std::atoi(argv[2]);
	char name[32], to[32];
	for (int k = 1; k <= n; k++) {
		for (const char *ext : {"in", "ans"}) {
			(void)std::snprintf(name, sizeof name, "%02d.%s", k,
					    ext);
			(void)std::snprintf(to, sizeof to, ".%d.%s", k,
					    ext[0] == 'i' ? "in" : "out");
			if (!std::ofstream(dir / name)) {
				std::perror(name);
				return 1;
			}
			std::error_code ec;
			if (halfdone)
				fs::create_hard_link(dir / name, dir / to, ec);
			if (ec) {
				(void)std::fprintf(stderr, "%s: %s\n", to,
						   ec.message().c_str());
				return 1;
			}
		}
	}
	return 0;
}
