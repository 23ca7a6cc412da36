"""Parts of the model classes' generated pattern, one module each; see tools/gen_model.py."""
