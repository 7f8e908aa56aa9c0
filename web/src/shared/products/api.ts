// The catalogue as the order-taking pages read it: products, their categories and modifier groups, the
// product configuration, the query keys (beginning with "products", the cache its events refresh) and
// the reads those pages make.
import { api, type ListPayload } from '../../api/client';

export interface Product {
  id: string;
  category_id: string | null;
  station_id: string | null;
  name: string;
  sku: string | null;
  barcode: string | null;
  description: string | null;
  image_url: string | null;
  price: string;
  takeaway_price: string | null;
  delivery_price: string | null;
  cost: string;
  tax_class: string;
  tags: string[];
  show_on_pos: boolean;
  allow_open_price: boolean;
  track_inventory: boolean;
  is_available: boolean;
  out_of_stock: boolean;
  discontinued: boolean;
  published: boolean;
  category_name: string | null;
  station_name: string | null;
  food_cost_pct: string | null;
  margin_pct: string | null;
  qty_sold: number | null;
  revenue: string | null;
}

export interface Category {
  id: string;
  name: string;
  icon: string | null;
  sort_order: number;
  is_active: boolean;
  count: number;
}

export interface ModifierOption {
  id: string;
  group_id?: string;
  name: string;
  price_delta: string;
  is_default: boolean;
  out_of_stock: boolean;
  sort_order?: number;
}

export interface ModifierGroup {
  id: string;
  name: string;
  required: boolean;
  min_select: number;
  max_select: number;
  input_type: string;
  sort_order?: number;
  options?: ModifierOption[];
}

export interface RecipeItem {
  id?: string;
  ingredient_id: string;
  ingredient_name?: string | null;
  quantity: string;
  unit?: string;
  yield_pct: string;
  unit_cost?: string | null;
  line_cost?: string | null;
}

export interface Recipe {
  id: string;
  product_id: string;
  version: number;
  total_cost: string;
  is_current: boolean;
  items: RecipeItem[];
}

export interface ProductConfiguration {
  product: Product;
  modifier_groups: ModifierGroup[] | null;
  recipe: Recipe | null;
}

export interface ProductFilters {
  q?: string;
  category_id?: string;
  station?: string;
}

export const PRODUCTS = 'products';

export const productKeys = {
  all: [PRODUCTS] as const,
  list: (filters: ProductFilters, paging: { page: number; per_page: number }) => [PRODUCTS, 'list', filters, paging] as const,
  categories: () => [PRODUCTS, 'categories'] as const,
  stations: () => [PRODUCTS, 'stations'] as const,
  one: (id: string) => [PRODUCTS, 'one', id] as const,
  config: (id: string) => [PRODUCTS, 'config', id] as const,
  recipe: (id: string) => [PRODUCTS, 'recipe', id] as const,
  // The ingredients a recipe line can name, read from the inventory overview.
  ingredients: () => [PRODUCTS, 'ingredients'] as const,
};

const enc = encodeURIComponent;

export const catalogueApi = {
  list: (params: ProductFilters & { page: number; per_page: number }) =>
    api.get<ListPayload<Product>>('/products', { ...params }),
  categories: () => api.get<Category[]>('/products/categories'),
  get: (id: string) => api.get<Product>(`/products/${enc(id)}`),
  configuration: (id: string) => api.get<ProductConfiguration>(`/products/${enc(id)}/configuration`),
};
