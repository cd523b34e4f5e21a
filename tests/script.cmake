# The app tests run vistrel-script: building them builds it.
add_dependencies(app_tests vistrel-script)
