# Writes OUTPUT, a C++ file that holds the text of INPUT (the default machine description).
file(READ ${INPUT} text)
string(FIND "${text}" ")tovix\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )tovix\"")
endif()
file(WRITE ${OUTPUT} "// Generated from platform/sim/machines/default.json; do not edit.\n"
  "#include \"platform/sim/machine_description.h\"\n\n"
  "namespace tovix::sim {\n\n"
  "std::string_view DefaultDescriptionText() {\n"
  "  static constexpr char kText[] = R\"tovix(${text})tovix\";\n"
  "  return {kText, sizeof kText - 1};\n"
  "}\n\n"
  "}  // namespace tovix::sim\n")
