/*
 * Reports on or installs the site's modern look. With no options it says whether the look is in
 * use and, if so, lists the pages that lack it. With any option it installs the template files and
 * reports how many it wrote. Every path that ends with status 0 passes a short summary to
 * c.summarize. A conflict with the operator's own template files lists them on the error stream
 * and returns 1.
 */
#include <ostream>

#include "cli/Commands.h"
#include "html/Theme.h"
#include "platform/FileError.h"

namespace gavlin {

int CmdTheme(const CliContext& c) {
    // Any option at all, not just "install", selects installing.
    const bool install = !c.options.empty();
    if (!install) {
        const bool inUse = ThemeInUse(c.dir);
        c.out << (inUse ? "The site uses the modern look." : "The site does not use the modern look.") << '\n';
        if (!inUse) {
            c.out << "'gavlin theme install' installs it; 'make-all' then writes the pages with it." << '\n';
            c.summarize("theme: not in use");
            return 0;
        }
        // Pages are only checked once the look is known to be in use.
        const std::vector<PageWithoutTheme> lacking = PagesWithoutTheme(c.dir);
        if (!lacking.empty()) {
            c.out << "These pages do not have it:" << '\n';
            for (const auto& p : lacking) c.out << "  " << p.page << ": " << p.reason << '\n';
            c.out << "'gavlin theme install' gives every category the look; 'gavlin make-all' writes the pages "
                     "again."
                  << '\n';
        }
        // Example: three lacking pages give "theme: in use, 3 pages without it".
        c.summarize("theme: in use" +
                    (lacking.empty() ? std::string() : ", " + std::to_string(lacking.size()) + " pages without it"));
        return 0;
    }
    try {
        // A command cannot ask: an operator's own file is never replaced here.
        const ThemeResult r = InstallTheme(c.dir, false);
        c.out << "Wrote " << r.filesWritten << " template files; the configuration and " << r.categories
              << (r.categories == 1 ? " category use" : " categories use") << " the modern look." << '\n';
        c.out << "Run 'gavlin make-all' to write the pages with it." << '\n';
        c.summarize("theme install: " + std::to_string(r.filesWritten) + " files written, " +
                    std::to_string(r.categories) + " categories");
        return 0;
    } catch (const ThemeConflict& e) {
        c.err << "These template files hold text of your own, which the modern look would replace:" << '\n';
        for (const auto& name : e.names()) c.err << "  " << (c.dir / name).string() << '\n';
        c.err << "Nothing was changed. Move or rename those files, then run 'gavlin theme install' again "
                 "(the configuration window's \"Use the modern look\" asks instead)."
              << '\n';
        return 1;
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

}  // namespace gavlin
