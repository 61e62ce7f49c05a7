// The route table: every page path with the factory of its page, the not-found page and the
// home tabs. A new page is registered here.
#pragma once

class AppRoutes {
public:
    // Run by AppRouter::setUp.
    static void define();
};
