# Shared by the *_cost.sh scripts: reads a callgrind output file, where names are written
# once with their number, "(12) name", then by number alone, and a cost line after
# "calls=" is the call's inclusive cost.
function resolve(text,   paren, id, rest) {
  if (substr(text, 1, 1) != "(") return text
  paren = index(text, ")")
  id = substr(text, 2, paren - 2)
  rest = substr(text, paren + 2)
  if (rest != "") names[id] = rest
  return names[id]
}
/^fn=/ { fn = resolve(substr($0, 4)) }
/^cfn=/ { cfn = resolve(substr($0, 5)) }
/^(summary|totals):/ { total = $2 }
