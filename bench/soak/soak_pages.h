// The pages the soak run drives the program with.
#pragma once

#include <string>

namespace soak {

// Path the catalogue page polls for its next document: the service answers
// 404 until the soak run scripts one reply whose body is the document id.
constexpr char kNextDocumentPath[] = "/soak/next";
// Function name under which the list page reports how many rows it shows.
constexpr char kListedReport[] = "soakListed";

// The catalogue start page: announces its load, then asks for each document
// the service hands out (as a free download through the page bridge), at
// most one every 2.1 s, the rate the program accepts.
std::string CataloguePage();

// The program's own download-list page with a few lines added: after the
// page has shown the records the program handed over, it reports the rows
// it shows to the service at `catalogueBase` and presses its own close
// button, as a person would.
std::string ListPageThatReportsAndCloses(const std::string& listPage,
                                         const std::string& catalogueBase);

}  // namespace soak
