# Who may include whom (tools/layering.tsv), checked over the sources with nothing built; and the
# check itself, over small fixture trees and a copy of this one with forbidden includes added.
add_test(NAME layering COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/layering.py --root ${PROJECT_SOURCE_DIR})
add_test(NAME layering_check_test COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/layeringTest.py)
