// The registration form and the new-item form: mailto: forms whose field
// names the incoming mail processing reads.
#include <cstdio>

#include "html/ModernPages.h"
#include "html/PageCommon.h"
#include "html/PageWriter.h"
#include "html/Theme.h"
#include "store/AppDir.h"
#include "store/Pictures.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Zero-pads to two digits: 7 gives "07". The buffer holds two digits and the terminator, so
// snprintf cuts 123 to "12".
std::string TwoDigits(int n) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Writes one OPTION per number from first to last inclusive, with first preselected. For example,
// (0, 23) gives 24 entries, 00 to 23, with 00 selected. The caller writes the SELECT tags around
// them.
void FixedList(PageBuilder& p, int first, int last) {
    p.line(" <OPTION SELECTED>" + TwoDigits(first));
    for (int n = first + 1; n <= last; ++n) p.line("        <OPTION>" + TwoDigits(n));
}

// Header, mode comment, the body lines, footer; written to HTML/<name>.
// bodyPercent: the bar's step before the body, or 0 for a form without one.
PageResult WriteFormPage(const std::filesystem::path& dir, ProgressSink& progress, const char* caption,
                         const char* pageName, std::string ConfigRecord::*headerName,
                         std::string ConfigRecord::*footerName,
                         void (*body)(PageBuilder&, const std::filesystem::path&, const ConfigRecord&), int bodyPercent,
                         std::string (*modern)(const std::filesystem::path&, const SiteLook&, const ConfigRecord&)) {
    // The status caption goes out before anything is read, so the log shows which form is being
    // made even when reading the config fails.
    progress.setStatus(caption);
    progress.setPercent(0);
    // Both paths need the config: the form's mailto address and, on the classic path, the template
    // names.
    ConfigRecord config = ReadConfig(dir);
    progress.setPercent(10);
    // With the site look on, the modern builder makes the whole page. No header, footer or mode
    // comment is used, though the bar steps through the same percentages.
    if (const SiteLook look = LoadSiteLook(dir); look.on) {
        progress.setPercent(20);
        if (bodyPercent > 0) progress.setPercent(bodyPercent);
        const std::string page = modern(dir, look, config);
        progress.setPercent(75);
        WritePage(HtmlDirectory(dir) / pageName, page);
        progress.setPercent(100);
        progress.setStatus("Finished");
        return PageResult::Finished;
    }
    TemplateCache templates(dir);
    // headerName is a pointer to a ConfigRecord field, e.g. &ConfigRecord::RegistrationHeader, so
    // each form names its own template.
    const PageTemplate& header = templates.get(config.*headerName);
    progress.setPercent(20);
    PageBuilder p;
    // The given lines are the fallback passed to TemplateOr with the header template.
    TemplateOr(p, header, {"<HTML>"});
    // The mode comment follows the header and comes before the form body.
    p.line(ModeComment(config));
    // Registration passes 50 and the new-item form passes 0, so only registration moves the bar
    // before its body.
    if (bodyPercent > 0) progress.setPercent(bodyPercent);
    body(p, dir, config);
    progress.setPercent(75);
    // The footer template is fetched after the body, from the same cache as the header.
    const PageTemplate& footer = templates.get(config.*footerName);
    TemplateOr(p, footer, {"</HTML>"});
    WritePage(HtmlDirectory(dir) / pageName, p.text());
    progress.setPercent(100);
    progress.setStatus("Finished");
    return PageResult::Finished;
}

void RegistrationForm(PageBuilder& p, const std::filesystem::path&, const ConfigRecord& config) {
    // The form mails its fields to the trimmed EmailAddress from the config; the hidden GAVLIN
    // field marks the mail as a registration.
    p.line("<FORM name=\"mailto\"method=\"post\" action=\"mailto:" + Trim(config.EmailAddress) + "\">");
    p.line("<INPUT type=hidden name=\"GAVLIN\"value=\"REGISTER\">");
    for (const char* l : {
             "<center>",
             "<TABLE BORDER=8>",
             "<TR><TD>",
             "<center>",
             "<b>To be able to Offer Items for Auction or Bid on Auction Items you must first register",
             "by filling out completely and accurately the form below.</b></center>",
             "</TD></TR>",
             "<TR>",
             "<TD>",
             "<br><center><b><i>Online Information</i></center><br>",
             "<b>Alias to Use (Shows as the Buyer/Seller):</b> <INPUT type=\"text\" size=30 name=\"ALIAS\">",
             "<br>",
             "<b>Your Email Address:</b> <INPUT type=\"text\" size=25 name=\"EMAIL\">",
             "<br>",
             "<b>Password you wish to Use:</b> <INPUT type=\"text\" size=10 name=\"PASSWORD\"><br><br>",
             "</TD></TR>",
             "<TR>",
             "<TD>",
             "<br><center><b><i>Contact Information</i><b></center><br>",
             "<b>Your Real Name:</b> <INPUT type=\"text\" size=30 name=\"REALNAME\">",
             "<br>",
             "<b>Your Mailing Address:</b> <INPUT type=\"text\" size=45 name=\"ADDRESS\">",
             "<br>",
             "<b>Your City:</b> <INPUT type=\"text\" size=25 name=\"CITY\">",
             "<br>",
             "<b>Your State:</b> <INPUT type=\"text\" size=10 name=\"STATE\">",
             "<br>",
             "<b>Your Zip Code:</b> <INPUT type=\"text\" size=20 name=\"ZIP\">",
             "<br>",
             "<b>Your Country:</b> <INPUT type=\"text\" size=30 name=\"COUNTRY\">",
             "<br>",
             "<b>Your Phone:</b> <INPUT type=\"text\" size=20 name=\"PHONE\"><br><br>",
             "</TD></TR></table>",
             "<BR>",
             "<center><INPUT type=submit value=\"Send Registration Information\"></center>",
             "</FORM>",
             "</center>",
         })
        p.line(l);
}

// Where pictures come from mail, the modern look's new-item form tells sellers
// that a photo attached to the form's mail becomes the item's picture.
std::string PhotoNoteText(const std::filesystem::path& dir) {
    // Returns an empty string when pictures do not come from mail, so the modern form shows no
    // note. The size limit is pictures.maxBytes, written through SizeText.
    const PictureSettings pictures = PictureSettings::Load(dir);
    if (!pictures.fromMail) return {};
    return "<p class=\"photo-note\">A photo of your item: attach it (JPEG, PNG or WebP, up to " +
           SizeText(pictures.maxBytes) +
           ") to the mail your mail program opens when you send this form. The first photo becomes the item's "
           "picture.</p>";
}

void NewItemForm(PageBuilder& p, const std::filesystem::path& dir, const ConfigRecord& config) {
    p.line("<FORM name=\"mailto\"method=\"post\" action=\"mailto:" + Trim(config.EmailAddress) + "\">");
    // The hidden GAVLIN value NEWAUCTION marks the mail as a new item offer, as REGISTER does for
    // registration.
    p.line("<INPUT type=hidden name=\"GAVLIN\"value=\"NEWAUCTION\">");
    for (const char* l : {
             "<center>",
             "<TABLE BORDER=8>",
             "<TR><TD colspan=2>",
             "<center>",
             "<b>Please fill out the form below completely to offer an item for auction.",
             "You must first <a href=\"register.htm\">Register</a> before you can Submit",
             "an item for Auction or Bid on an Auction Item.</b></center>",
             "</TD></TR>",
             "<TR>",
             "<TD>",
             "<b><i>Online Information</i></center>",
             "</TD><TD>",
             "<b>Your Email Address:</b> <INPUT type=\"text\"size=25 name=\"EMAIL\">",
             "<br>",
             "<b>Your Password:</b> <INPUT type=\"text\"size=25 name=\"PASSWORD\">",
             "</TD></TR>",
             "<TR>",
             "<TD>",
             "<br><center><b><i>Auction Item Description</i><b></center><br>",
             "</TD><TD>",
             "<b>Please Select Auction Category:<b>",
             " <SELECT NAME=\"CATEGORY\">",
         })
        p.line(l);
    // One option per category record, in record order, each the trimmed CatName after a space;
    // none is preselected, so the browser shows the first.
    ForEachRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), [&](RecordNo, const CategoryRecord& c) {
        p.line("        <OPTION> " + Trim(c.CatName));
        return true;
    });
    for (const char* l : {
             "    </SELECT>",
             "<br>",
             "<b>Short Name for Auction Item:</b> <INPUT type=\"text\"size=25 name=\"ITEMNAME\">",
             "<br>",
             "<b>URL for Item Picture (if any):</b> <INPUT type=\"text\"size=25 name=\"IMAGEURL\">",
             "<br>",
             "<b>Description of Auction Item:</b> <TEXTAREA name=\"DESCRIPTION\"rows=10 cols=40 "
             "WRAP=VIRTUAL></TEXTAREA>",
             "</TD></TR>",
             "<TR>",
             "<TD>",
             "<br><center><b><i>Auction Information</i><b></center><br>",
             "</TD><TD>",
             "<b>Starting Bid:</b> <INPUT type=\"text\"size=10 name=\"MINBID\">",
             "<br>",
             "<b>Select End Month for Auction:</b>",
             " <SELECT NAME=\"ENDMONTH\">",
         })
        p.line(l);
    // Months 1 to 12 and days 1 to 31 are offered regardless of month, so a date like 02/31 can be
    // picked. The year is typed in freely.
    FixedList(p, 1, 12);
    p.line(" </SELECT>");
    p.line("<br>");
    p.line("<b>Select End Day for Auction:</b>");
    p.line(" <SELECT NAME=\"ENDDAY\">");
    FixedList(p, 1, 31);
    p.line(" </SELECT>");
    p.line("<br>");
    p.line("<b>Enter 4 DIGIT YEAR for Auction End:</b> <INPUT type=\"text\"size=4 name=\"ENDYEAR\">");
    p.line("<br>");
    p.line("<b>Select Ending Time for Auction:</b>");
    p.line(" <SELECT NAME=\"ENDTIME\">");
    // ENDTIME offers the hours 00 to 23, with 00 preselected.
    FixedList(p, 0, 23);
    for (const char* l : {
             " </SELECT>",
             "</TD></TR></table>",
             "<BR>",
             "<center><INPUT type=submit value=\"Send Auction Information\"></center>",
             "</FORM>",
             "</center>",
         })
        p.line(l);
}

// Adapts the registration page to WriteFormPage's modern signature; the directory is not needed.
std::string ModernRegistration(const std::filesystem::path&, const SiteLook& look, const ConfigRecord& config) {
    return ModernRegistrationPage(look, config);
}

// Category names are gathered in record order, as on the classic form, and passed along with the
// photo note, which may be empty.
std::string ModernNewItemForm(const std::filesystem::path& dir, const SiteLook& look, const ConfigRecord& config) {
    std::vector<std::string> names;
    ForEachRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), [&](RecordNo, const CategoryRecord& c) {
        names.push_back(Trim(c.CatName));
        return true;
    });
    return ModernNewItemFormPage(look, config, names, PhotoNoteText(dir));
}

}  // namespace

PageResult MakeRegistrationPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    return ReportFailures(messenger, [&] {
        // Registration sets the bar to 50 before its body.
        return WriteFormPage(dir, progress, "Making HTML for User Registration", kRegistrationPageName,
                             &ConfigRecord::RegistrationHeader, &ConfigRecord::RegistrationFooter, RegistrationForm, 50,
                             ModernRegistration);
    });
}

PageResult MakeNewItemFormPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    return ReportFailures(messenger, [&] {
        // The new-item form passes 0, so the bar goes from 20 to 75 with no step in between.
        return WriteFormPage(dir, progress, "Making HTML for New Auctions Input Form", kNewItemFormPageName,
                             &ConfigRecord::ItemsHeader, &ConfigRecord::ItemsFooter, NewItemForm, 0, ModernNewItemForm);
    });
}

}  // namespace gavlin
