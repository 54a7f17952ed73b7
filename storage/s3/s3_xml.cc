/*
 * Reads XML into a tree of XmlElement through expat's callbacks. ParseXml hands a ParseState to
 * expat as user data, and the handlers fill it using a stack of open elements: a start tag pushes,
 * an end tag pops, and text goes to the innermost. A handler cannot return an error, so it records
 * one with Stop, and ParseXml looks for it once expat returns.
 */
#include "storage/s3/s3_xml.h"

#include <expat.h>

#include <memory>

namespace rowhaul {
namespace {

constexpr size_t kMaxDepth = 32;
// 64 MiB, or 67,108,864 bytes, which also keeps the size within the int that XML_Parse takes.
constexpr size_t kMaxDocumentBytes = 64 << 20;

struct ParseState {
  XML_Parser parser;
  XmlElement root;
  // These point into root, so the state must not be copied or moved during the parse.
  std::vector<XmlElement*> open;  // the elements not yet closed, innermost last
  bool root_seen = false;
  std::string error;
};

void Stop(ParseState* state, std::string why) {
  // The first reason wins. XML_FALSE below makes the stop final, not a pause.
  if (state->error.empty()) state->error = std::move(why);
  XML_StopParser(state->parser, XML_FALSE);
}

void OnStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* state = static_cast<ParseState*>(data);
  // The root arrives with an empty stack, so 32 levels pass and the 33rd is refused.
  if (state->open.size() >= kMaxDepth) return Stop(state, "elements nested too deeply");
  XmlElement* element = nullptr;
  if (state->open.empty()) {
    element = &state->root;
    state->root_seen = true;
  } else {
    // A parent's children grow only while it is the innermost open element,
    // so the pointers on the stack stay valid.
    element = &state->open.back()->children.emplace_back();
  }
  element->name = name;
  state->open.push_back(element);
}

void OnEnd(void* data, const XML_Char* /*name*/) {
  static_cast<ParseState*>(data)->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  // Expat may deliver one run of text in several calls, so it is appended. Text before and after a
  // child element joins up in the parent.
  if (!state->open.empty()) state->open.back()->text.append(text, length);
}

void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Stop(static_cast<ParseState*>(data), "a document type declaration is not accepted");
}

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

const XmlElement* XmlElement::Child(std::string_view child_name) const {
  for (const XmlElement& child : children) {
    if (child.name == child_name) return &child;
  }
  return nullptr;
}

std::string XmlElement::ChildText(std::string_view child_name) const {
  const XmlElement* child = Child(child_name);
  // A missing child and an empty one look the same here; Child tells them apart.
  return child == nullptr ? std::string() : child->text;
}

Result<XmlElement> ParseXml(std::string_view document) {
  if (document.size() > kMaxDocumentBytes)
    return Status::Error("XML: the document is too large");
  // Naming UTF-8 here overrides any encoding the document declares.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return Status::Error("XML: out of memory");
  ParseState state{parser.get(), {}, {}, false, {}};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  // XML_TRUE marks the input as complete, so a document cut off halfway is an error.
  const XML_Status status = XML_Parse(parser.get(), document.data(),
                                      static_cast<int>(document.size()), XML_TRUE);
  if (status != XML_STATUS_OK || !state.error.empty()) {
    // After a Stop, expat itself reports only that parsing was aborted, so the recorded reason
    // takes precedence.
    const std::string why = !state.error.empty()
                                ? state.error
                                : XML_ErrorString(XML_GetErrorCode(parser.get()));
    return Status::Error("XML: " + why + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get())));
  }
  if (!state.root_seen) return Status::Error("XML: no element");
  return std::move(state.root);
}

}  // namespace rowhaul
