// Runs the fuzz target over saved inputs, for builds without libFuzzer: the
// seed corpus and every regression case are checked by the test suite.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static bool replay_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

int main(int argc, char **argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    DIR *d = opendir(argv[i]);
    if (d == nullptr) {
      if (!replay_file(argv[i])) {
        fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      ++files;
      continue;
    }
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.' && replay_file(std::string(argv[i]) + "/" + e->d_name)) ++files;
    closedir(d);
  }
  printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
