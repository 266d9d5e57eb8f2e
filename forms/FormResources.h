#pragma once
#include <string>
#include <vector>

// The names of every compiled-in form layout ("OrvantaWin", ...), sorted.
std::vector<std::string> ListFormResources();
// The text of a compiled-in layout; empty when there is none of that name.
std::string ReadFormResource(const std::string& name);
