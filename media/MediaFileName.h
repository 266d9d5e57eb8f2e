#pragma once
// Output names of the encoder writers: a name without an extension of its
// own (the text after the last "." of its last component; "\" and ":" end
// the search too) gets the writer's.
#include <string>

inline std::string WithDefaultExtension(const std::string& name, const char* extension)
{
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '.')
            return name;
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':')
            break;
    }
    return name + extension;
}
