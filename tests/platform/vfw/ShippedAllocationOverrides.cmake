# Fails unless PROGRAM defines and exports av_mallocz and av_fast_mallocz:
# only the shared libraries call them, so a change in how the vfw layer is
# linked can drop them from the program without any test of the layer
# noticing (its tests call them directly).
execute_process(COMMAND ${NM} -D --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
foreach(name av_mallocz av_fast_mallocz)
  if(NOT symbols MATCHES " T ${name}\n")
    message(FATAL_ERROR "${PROGRAM} does not define ${name}: libavutil's own clears every page")
  endif()
endforeach()
