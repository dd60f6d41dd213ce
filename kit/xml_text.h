// Text within XML: the five characters that would end an attribute or
// open markup, as entities.
#ifndef KOLM_KIT_XML_TEXT_H_
#define KOLM_KIT_XML_TEXT_H_

#include <string>
#include <string_view>

std::string XmlEscaped(std::string_view text);

#endif  // KOLM_KIT_XML_TEXT_H_
