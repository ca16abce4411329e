// The pages of plraw serve: the list of runs at "/" and one page per run at "/runs/NAME". They
// are self-contained like plraw report's page (styles and scripts in the page, uPlot embedded
// when it is installed) and fetch nothing but the server's own JSON API.
#ifndef PLRAW_SERVE_PAGES_H
#define PLRAW_SERVE_PAGES_H

#include <string>

#include "api.h"

namespace plraw_serve {

// Nothing outside the server may be fetched: no script, style or picture from elsewhere, and
// connections to the server only.
constexpr const char* kPageSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'";
// The header of a page adds what a <meta> element cannot say: no other site may frame it.
constexpr const char* kPageSecurityHeader =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

class Pages {
  public:
    explicit Pages(RunCatalog& catalog);
    // The page of `path`; false for a path that is not a page's.
    bool handle(const std::string& path, const Params& params, Reply& reply);

  private:
    RunCatalog& m_catalog;
    std::string m_listPage;
    std::string m_runStart, m_runEnd;  // a run page: these around the run's own part
};

}  // namespace plraw_serve

#endif
