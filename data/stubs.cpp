// Placeholder until the built-in tables land.
