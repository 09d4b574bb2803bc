# Appends the Turtle text of file `fragment` to file `ttl`. Runs right after JUCE's LV2 helper has
# rewritten the bundle's descriptions, so the text is appended once per build.
file(READ "${fragment}" text)
file(APPEND "${ttl}" "\n${text}")
