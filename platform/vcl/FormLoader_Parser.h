#pragma once
// The layout text read into a tree of objects (FormLoader_Parser.cpp); the
// loader builds the components from it.
#include "platform/vcl/FormLoader.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat::layout {

struct Node {
    std::string name;
    std::string kind;
    int line = 0;
    std::vector<PropItem::Prop> props;
    std::vector<Node> children;
};

// The root object of the text; FormLoadError (file:line) on a syntax error.
Node Parse(std::string_view text, const std::string& fileName);

} // namespace plat::layout
