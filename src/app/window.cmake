target_sources(app PRIVATE)
