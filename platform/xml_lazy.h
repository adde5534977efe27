// libxml2, loaded the first time the label-template database is read
// rather than at start-up: it brings ICU's data with it, which would slow
// every start of the program for a user who never names a product.  A
// unit that includes this header calls libxml2 as usual; the calls go
// through the table plat_xml_load fills.
#pragma once
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#define PLAT_XML_FUNCTIONS(X) \
  X(xmlDocGetRootElement) \
  X(xmlFreeDoc) \
  X(xmlGetLastError) \
  X(xmlReadFile)

struct PlatXmlApi {
#define PLAT_XML_MEMBER(name) decltype(&::name) name;
  PLAT_XML_FUNCTIONS(PLAT_XML_MEMBER)
#undef PLAT_XML_MEMBER
};
extern PlatXmlApi plat_xml_api;

// True once libxml2.so.2 is loaded with every function found; false for
// good when it cannot be (the caller then says so and does without).
bool plat_xml_load();

#ifndef PLAT_XML_NO_REDIRECT
#define xmlDocGetRootElement (plat_xml_api.xmlDocGetRootElement)
#define xmlFreeDoc (plat_xml_api.xmlFreeDoc)
#define xmlGetLastError (plat_xml_api.xmlGetLastError)
#define xmlReadFile (plat_xml_api.xmlReadFile)
#endif
