"""The model classes' generator, one module per concern of the generated pattern; see
tools/gen_model.py."""
