// The headers nearly every test source includes, parsed once for all test
// programs (tests/CMakeLists.txt): they took some four seconds of every test
// source's compile. Only headers whose meaning no test program's own
// definitions change belong here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
