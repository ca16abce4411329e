// The answers of `plraw serve`, apart from HTTP: a request is its path (already percent-decoded)
// and its query parameters, an answer is a status, a content type and a body. docs/cli.md lists
// every path with its parameters and answers.
//
// Parameters are taken strictly: each at most once, none that the path does not know, numbers
// whole and in range. A refused request gets a JSON object {"status", "title", "message"} with
// 400 (bad parameters), 404 (no such run, function, scan or path), 403 (a run that leads outside
// itself) or 500 (a run that cannot be read).
#ifndef PLRAW_SERVE_API_H
#define PLRAW_SERVE_API_H

#include <map>
#include <string>

#include "runs.h"

namespace plraw_serve {

struct Reply {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

using Params = std::multimap<std::string, std::string>;

// Response sizes: a spectrum of more points, or an XIC of more masses, is refused.
constexpr size_t kMaxSpectrumPoints = 4000000;
constexpr size_t kMaxXicMasses = 64;

class Api {
  public:
    // `collection`: the USI collection the PROXI service answers for; empty: any.
    Api(RunCatalog& catalog, std::string collection);

    // Paths below /api/ and /proxi/; nullopt-like 404 for any other.
    Reply handle(const std::string& path, const Params& params);

  private:
    RunCatalog& m_catalog;
    std::string m_collection;
};

// The JSON error body of a status.
Reply errorReply(int status, const std::string& message);

}  // namespace plraw_serve

#endif
