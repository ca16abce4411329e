// What a refusal of the library means for the run at a path. The library's messages are fixed
// texts ("File Open Error"); the command line and the Python module say after them what is
// wrong with the path, without changing the text they start with.
#ifndef PLRAW_CONVERT_REFUSAL_H
#define PLRAW_CONVERT_REFUSAL_H

#include <string>

namespace plraw_convert {

// The context of the library's `message` for the run at `directory`, empty when there is none
// to add:
//   "File Open Error"          the path does not exist, is not a directory, or is a directory
//                              without _functns.inf
//   "Generic Error"            a descriptor file shorter than one function's record
//   "Inavlid Function Number"  the run's function numbers, counted from `firstFunction` (1 on
//                              the command line, 0 in Python)
// functionCount: the opened run's count; -1 takes it from the descriptor file's size, as the
// library counts it.
std::string refusalContext(const std::string& directory, const std::string& message,
                           int firstFunction, int functionCount = -1);

// `message`, followed by its context in parentheses when there is one.
std::string withRefusalContext(const std::string& directory, const std::string& message,
                               int firstFunction, int functionCount = -1);

}  // namespace plraw_convert

#endif
